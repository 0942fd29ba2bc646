/* The floor of `norvuctl status`: the same three existence tests (the installed marker, the pid
 * file, the access log), each a stat and a read of Wine's attribute, on the paths below the Wine
 * prefix's drive c already resolved, and one line of output. No C++ runtime, no case-insensitive
 * look-up, no controller. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

/* Found when it is a regular file (or, with `directories`, a directory) that is neither hidden
 * nor system by Wine's attribute. */
static int found(const char* path, int directories) {
    struct stat status;
    char attribute[32];
    ssize_t length;
    if (stat(path, &status) != 0 ||
        !(S_ISREG(status.st_mode) || (directories && S_ISDIR(status.st_mode)))) {
        return 0;
    }
    length = getxattr(path, "user.DOSATTRIB", attribute, sizeof attribute - 1);
    if (length > 0) {
        attribute[length] = '\0';
        if ((strtol(attribute, NULL, 0) & 0x6) != 0) {
            return 0;
        }
    }
    return 1;
}

int main(void) {
    const char* prefix = getenv("WINEPREFIX");
    char marker[4096];
    char pid[4096];
    char log[4096];
    if (prefix == NULL) {
        return 2;
    }
    snprintf(marker, sizeof marker, "%s/dosdevices/c:/norvu/etc", prefix);
    snprintf(pid, sizeof pid, "%s/dosdevices/c:/norvu/var/logs/norvu.pid", prefix);
    snprintf(log, sizeof log, "%s/dosdevices/c:/norvu/var/logs/access.log", prefix);
    printf("installed: %s, running: %s, has run: %s\n", found(marker, 1) ? "yes" : "no",
           found(pid, 0) ? "yes" : "no", found(log, 0) ? "yes" : "no");
    return 0;
}
