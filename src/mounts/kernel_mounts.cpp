// The kernel's mount listing, through the system calls themselves: the C
// library and the kernel headers of older systems know neither call, so
// the request and status layouts are written here as the kernel defines
// them (include/uapi/linux/mount.h) under names of their own, so that they
// meet no header that does define them.
#include "mounts/kernel_mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <vector>

#include "base/c_resources.h"
#include "mounts/mount_info_text.h"


namespace {

using quelt::ArenaNeed;
using quelt::CallArena;
using quelt::MountRecords;

// The same number on every architecture.
constexpr long kStatmountCall = 457;

// struct mnt_id_req as first defined (MNT_ID_REQ_SIZE_VER0).
struct MountIdRequest {
    std::uint32_t size;
    std::uint32_t spare;
    std::uint64_t mountId;
    std::uint64_t param;  // listmount: the last id already listed
};
static_assert(sizeof(MountIdRequest) == 24, "MNT_ID_REQ_SIZE_VER0");

constexpr std::uint64_t kSuperBasic = 0x1;  // STATMOUNT_SB_BASIC: device
constexpr std::uint64_t kMountBasic = 0x2;  // STATMOUNT_MNT_BASIC: ids, propagation
constexpr std::uint64_t kMountRoot = 0x8;   // STATMOUNT_MNT_ROOT
constexpr std::uint64_t kMountPoint = 0x10; // STATMOUNT_MNT_POINT
constexpr std::uint64_t kFsType = 0x20;     // STATMOUNT_FS_TYPE

// The head of struct statmount up to the fields read here; the kernel keeps
// the head 512 bytes long and puts the texts after it, each field of a
// text giving its offset from there.
struct StatusHead {
    std::uint32_t size;
    std::uint32_t mountOptions;
    std::uint64_t mask;
    std::uint32_t deviceMajor;
    std::uint32_t deviceMinor;
    std::uint64_t superMagic;
    std::uint32_t superFlags;
    std::uint32_t fsType;
    std::uint64_t mountId;
    std::uint64_t parentId;
    std::uint32_t mountIdOld;   // the ids mountinfo writes
    std::uint32_t parentIdOld;
    std::uint64_t mountAttributes;
    std::uint64_t propagation;  // MS_SHARED, MS_SLAVE, MS_PRIVATE, MS_UNBINDABLE
    std::uint64_t peerGroup;
    std::uint64_t master;       // the peer group it receives from; 0: none
    std::uint64_t propagateFrom;
    std::uint32_t mountRoot;
    std::uint32_t mountPoint;
    std::uint64_t rest[50];
};
static_assert(sizeof(StatusHead) == 512, "struct statmount");

constexpr int kListings = 4;

// The status of one mount, header only, on the stack.
constexpr std::size_t kHeadBuffer = 1024;


constexpr long kListmountCall = 458;
constexpr std::uint64_t kListFromRoot = ~std::uint64_t(0);  // LSMT_ROOT
constexpr std::size_t kListStep = 1024;       // ids asked for at once
constexpr std::size_t kFirstBuffer = 4096;    // head and texts of one status
constexpr std::size_t kLastBuffer = 1 << 24;  // no status is asked into more

long listMounts(const MountIdRequest &request, std::uint64_t *ids, std::size_t count)
{
    return syscall(kListmountCall, &request, ids, count, 0u);
}

// The status of one mount into buffer, grown while it does not fit; 0 or
// the error number of the call.
int statusOf(std::uint64_t id, std::uint64_t mask, std::vector<std::uint64_t> &buffer)
{
    const MountIdRequest request{sizeof(MountIdRequest), 0, id, mask};
    for (int interrupted = 0;;) {
        const std::size_t bytes = buffer.size() * sizeof(std::uint64_t);
        if (syscall(kStatmountCall, &request, buffer.data(), bytes, 0u) == 0)
            return 0;
        if (errno == EINTR && ++interrupted < quelt::kInterruptedTries)
            continue;
        if (errno != EOVERFLOW || bytes >= kLastBuffer)
            return errno;
        buffer.resize(buffer.size() * 2);
    }
}

StatusHead headOf(const std::vector<std::uint64_t> &buffer)
{
    StatusHead head;
    std::memcpy(&head, buffer.data(), sizeof head);
    return head;
}

// A text of the status, "" when its offset lies outside what was written.
std::string_view textOf(const std::vector<std::uint64_t> &buffer, const StatusHead &head,
                        std::uint32_t offset)
{
    const char *texts = reinterpret_cast<const char *>(buffer.data()) + sizeof(StatusHead);
    const std::size_t written = head.size > sizeof(StatusHead) ? head.size - sizeof(StatusHead) : 0;
    if (offset >= written)
        return {};
    return std::string_view(texts + offset, strnlen(texts + offset, written - offset));
}

// Every mount reachable from the caller's root, in the order of their
// unique ids (which is mountinfo's), with its status; false when a call
// failed.
bool listOnce(CallArena &arena, const ArenaNeed &need, MountRecords &records)
{
    // In the arena: at 100,000 mounts the ids take 800 KB, which the heap
    // would serve as a mapping of its own every time.
    std::pmr::vector<std::uint64_t> ids(arena.resource());
    MountIdRequest request{sizeof(MountIdRequest), 0, kListFromRoot, 0};
    for (int interrupted = 0;;) {
        const std::size_t listed = ids.size();
        ids.resize(listed + kListStep);
        const long got = listMounts(request, ids.data() + listed, kListStep);
        if (got < 0 && errno == EINTR && ++interrupted < quelt::kInterruptedTries) {
            ids.resize(listed);
            continue;
        }
        if (got < 0)
            return false;
        ids.resize(listed + static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < kListStep)
            break;
        request.param = ids.back();
    }
    if (ids.empty())
        return false;

    arena.reserve(need.bytesFor(ids.size()));
    records.clear();
    records.reserve(ids.size());
    std::vector<std::uint64_t> buffer(kFirstBuffer / sizeof(std::uint64_t));
    const std::uint64_t mask = kSuperBasic | kMountBasic | kMountRoot | kMountPoint | kFsType;
    for (const std::uint64_t id : ids) {
        if (statusOf(id, mask, buffer) != 0)
            return false;
        const StatusHead head = headOf(buffer);
        if ((head.mask & (kSuperBasic | kMountBasic)) != (kSuperBasic | kMountBasic))
            return false;
        // Outside the caller's root a mount has no point; mountinfo leaves
        // such a mount out, as recordsOf does an entry without one.
        const std::string_view point =
            (head.mask & kMountPoint) != 0 ? textOf(buffer, head, head.mountPoint) : std::string_view();
        if (point.empty())
            continue;
        const std::string_view root =
            (head.mask & kMountRoot) != 0 ? textOf(buffer, head, head.mountRoot) : std::string_view();
        const std::string_view type =
            (head.mask & kFsType) != 0 ? textOf(buffer, head, head.fsType) : std::string_view();
        records.push_back({static_cast<int>(head.mountIdOld), static_cast<int>(head.parentIdOld),
                           makedev(head.deviceMajor, head.deviceMinor),
                           root.empty() ? std::string_view() : arena.copy(root),
                           arena.copy(point),
                           type.empty() ? std::string_view() : arena.copy(type)});
    }
    return !records.empty();
}

} // namespace

namespace quelt {

std::optional<KernelMountReading> kernelMountRecords(CallArena &arena, bool slaveRootOnly,
                                                     const ArenaNeed &need)
{
    // Asked first: where the root mount is no slave (the usual case) the
    // call costs nothing more than this.
    if (slaveRootOnly && !rootMountIsSlave())
        return std::nullopt;
    // Opened before the first listing: every change made after it shows in
    // the poll after the last status (readMountInfoText asks the same).
    // Nothing of the table is written for it.
    const Fd changes(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!changes.valid())
        return std::nullopt;
    KernelMountReading reading{MountRecords(arena.resource()), false};
    for (int listing = 0; listing < kListings && !reading.settled; ++listing) {
        if (!listOnce(arena, need, reading.records))
            return std::nullopt;
        const TableChange change = mountTableChangedSince(changes.get());
        // Without a way to tell, the listing gives way to mountinfo, whose
        // readings can be compared.
        if (change == TableChange::Unknown)
            return std::nullopt;
        reading.settled = change == TableChange::Unchanged;
    }
    return reading;
}

bool rootMountIsSlave()
{
    // struct statx as the kernel fills it: stx_mnt_id lies where the C
    // library's older layout keeps padding.
    constexpr unsigned kUniqueMountId = 0x4000;  // STATX_MNT_ID_UNIQUE
    constexpr std::size_t kMountIdAt = 144;
    alignas(8) unsigned char statx[256] = {};
    if (syscall(SYS_statx, AT_FDCWD, "/", 0, kUniqueMountId, statx) != 0)
        return false;
    std::uint32_t got = 0;
    std::memcpy(&got, statx, sizeof got);
    if ((got & kUniqueMountId) == 0)
        return false;
    std::uint64_t rootId = 0;
    std::memcpy(&rootId, statx + kMountIdAt, sizeof rootId);
    const MountIdRequest request{sizeof(MountIdRequest), 0, rootId, kMountBasic};
    alignas(8) unsigned char status[kHeadBuffer] = {};
    if (syscall(kStatmountCall, &request, status, sizeof status, 0u) != 0)
        return false;
    StatusHead head;
    std::memcpy(&head, status, sizeof head);
    if ((head.mask & kMountBasic) == 0)
        return false;
    return head.master != 0 || (head.propagation & MS_SLAVE) != 0;
}

} // namespace quelt
