#include "fileutil/overlay_layers.h"

#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "base/c_resources.h"
#include "fileutil/mountinfo_lines.h"

namespace fileutil {

OverlayLayers overlayWritesWithin(int dirFd, const ObjectId &tree)
{
    struct statfs fs;
    struct stat st;
    if (fstatfs(dirFd, &fs) != 0 || fstat(dirFd, &st) != 0)
        return OverlayLayers::Unknown;
    if (fs.f_type != static_cast<decltype(fs.f_type)>(OVERLAYFS_SUPER_MAGIC))
        return OverlayLayers::Elsewhere;
    const dev_t device = st.st_dev;
    OverlayLayers found = OverlayLayers::Elsewhere;
    const bool read = forEachMountLine([&](const MountLine &line) {
        if (line.type != "overlay" || line.device != device)
            return true;
        for (const std::string &option : line.superOptions) {
            std::string layer;
            for (const char *key : {"upperdir=", "workdir="}) {
                if (option.compare(0, std::strlen(key), key) == 0)
                    layer = option.substr(std::strlen(key));
            }
            if (layer.empty())
                continue;
            // Given relative to where its mounter stood, a layer cannot
            // be found from here.
            if (layer[0] != '/') {
                found = OverlayLayers::Unknown;
                continue;
            }
            quelt::Fd dir(open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir.valid() && liesWithin(dir.get(), tree)) {
                found = OverlayLayers::Within;
                return false;
            }
        }
        return true;
    });
    return read || found == OverlayLayers::Within ? found : OverlayLayers::Unknown;
}

} // namespace fileutil
