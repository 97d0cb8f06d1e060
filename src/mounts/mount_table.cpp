// Placeholder until the mount table reader lands.
#include "mounts/mount_table.h"

PathMap processMountInfo()
{
    return {};
}
