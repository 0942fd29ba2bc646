// probe_tool OPERATION PATH: one operation of the machine's Win32 FileProbe, for checks made from
// outside Wine. OPERATION is hide, normal, plain, directory or exists; PATH a Windows path such as
// "C:\dir\file". Exit status: 0 true or done, 1 false or failed, 2 wrong arguments.
#include <string_view>

#include "platform/platform_services.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string_view operation = argv[1];
    const std::string_view path = argv[2];
    const norvu::PlatformServices services = norvu::makePlatformServices();
    norvu::FileProbe& probe = *services.probe;
    bool result = false;
    if (operation == "hide") {
        result = probe.setAttributes(path, norvu::FileAttributes::Hidden);
    } else if (operation == "normal") {
        result = probe.setAttributes(path, norvu::FileAttributes::Normal);
    } else if (operation == "plain") {
        result = probe.plainTest(path);
    } else if (operation == "directory") {
        result = probe.directoryTest(path);
    } else if (operation == "exists") {
        result = probe.fileExists(path);
    } else {
        return 2;
    }
    return result ? 0 : 1;
}
