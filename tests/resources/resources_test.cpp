// The resources the panel executable carries, read back from norvu_resources_stub.exe beside this
// test, which links the same resource object. The stub is loaded as data, not run: its manifest
// asks for administrator rights, which would keep it from starting unelevated on Windows.
#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/resources/resources_stub.h"

namespace {

using norvu::testing::resourcesStubPath;

// Each test loads the stub afresh. The views from resourceBytes() point into that mapping, so they
// must not be kept past TearDown().
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        stub_ = LoadLibraryExW(resourcesStubPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(stub_, nullptr) << "cannot load norvu_resources_stub.exe, error "
                                  << GetLastError();
    }
    void TearDown() override {
        // GoogleTest calls TearDown() even after a fatal failure in SetUp(), so the handle can
        // still be null here.
        if (stub_ != nullptr) {
            FreeLibrary(stub_);
        }
    }

    // Gives an empty view when the resource is missing or cannot be loaded, so callers check for
    // that before reading. FindResourceW takes the name before the type, the reverse of this
    // method's order.
    [[nodiscard]] std::string_view resourceBytes(const wchar_t* type, const wchar_t* name) const {
        HRSRC found = FindResourceW(stub_, name, type);
        if (found == nullptr) {
            return {};
        }
        HGLOBAL loaded = LoadResource(stub_, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) {
            return {};
        }
        // Resource data need not end in a NUL, so the length has to come from SizeofResource.
        return {static_cast<const char*>(data), SizeofResource(stub_, found)};
    }

    HMODULE stub_ = nullptr;
};

std::vector<char> stubVersionInfo() {
    const std::wstring stub = resourcesStubPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(stub.c_str(), &ignored);
    std::vector<char> info(size);
    // A size of zero short-circuits the second call. Either failure ends in an empty vector, which
    // the caller asserts against.
    if (size == 0 || !GetFileVersionInfoW(stub.c_str(), 0, size, info.data())) {
        info.clear();
    }
    return info;
}

// Looks only in the 040904B0 string table: a string stored under another table counts as missing.
// The marker text makes a failed EXPECT_EQ show that the lookup failed.
std::wstring versionString(std::vector<char>& info, const wchar_t* key) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0) {
        return L"<missing>";
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(Resources, VersionInformationNamesNorvu27) {
    std::vector<char> info = stubVersionInfo();
    ASSERT_FALSE(info.empty());

    void* value = nullptr;
    UINT length = 0;
    // The root block yields a pointer into `info`, not a copy, so `info` must outlive `fixed`.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDU);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(7, 2));
    EXPECT_EQ(fixed->dwFileVersionLS, 0U);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(versionString(info, L"FileVersion"), L"2.7.0.0");
    EXPECT_EQ(versionString(info, L"ProductName"), L"Norvu");
    EXPECT_EQ(versionString(info, L"FileDescription"), L"Norvu Utility");
}

TEST_F(Resources, ProcessManifestAsksForAdministratorAndDpiAwarenessWithoutCommonControls6) {
    const std::string_view manifest =
        resourceBytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    // Without this stop, an empty manifest would satisfy the check that Common-Controls is absent.
    ASSERT_FALSE(manifest.empty());
    for (const std::string_view expected : {
             std::string_view{R"(level="requireAdministrator")"},
             std::string_view{">PerMonitorV2</dpiAwareness>"},
             std::string_view{">true/pm</dpiAware>"},
         }) {
        EXPECT_NE(manifest.find(expected), std::string_view::npos) << expected;
    }
    // The window's own controls come from USER32.
    EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
}

TEST_F(Resources, DialogsManifestAsksForCommonControls6) {
    const std::string_view manifest =
        resourceBytes(RT_MANIFEST, ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID);
    ASSERT_FALSE(manifest.empty());
    // The manifest is searched as plain text, so the order of the attributes and the single space
    // between them matter too.
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
              std::string_view::npos);
    EXPECT_NE(manifest.find(R"(publicKeyToken="6595b64144ccf1df")"), std::string_view::npos);
}

#pragma pack(push, 2)
// Packing to 2 keeps the entry at its stored 14 bytes. Default alignment would round it up to 16,
// and every entry after the first would be read from the wrong offset.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

TEST_F(Resources, IconOneHas16By16In256ColoursAnd32Bit) {
    const std::string_view group =
        resourceBytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));  // RT_GROUP_ICON, 1
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    // Ties the count to the real size, which keeps the copies in the loop within the data: three
    // entries need 6 + 3 * 14 = 48 bytes.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
    bool has8 = false;
    bool has32 = false;
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        if (entry.width == 16 && entry.height == 16) {
            // Each entry describes one image at one depth, so the flags gather over the whole
            // loop; 8 bits per pixel are the 256 colours.
            has8 = has8 || entry.bitCount == 8;
            has32 = has32 || entry.bitCount == 32;
        }
    }
    EXPECT_TRUE(has8);
    EXPECT_TRUE(has32);

    // Has the system itself pick and decode an image, which the directory entries alone do not
    // prove possible. Loaded without LR_SHARED, the icon is the test's to destroy.
    HANDLE icon = LoadImageW(stub_, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0);
    EXPECT_NE(icon, nullptr);
    if (icon != nullptr) {
        DestroyIcon(static_cast<HICON>(icon));
    }
}

}  // namespace
