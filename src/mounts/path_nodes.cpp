#include "mounts/path_nodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>

namespace quelt {

namespace {

// The kernel ran out of something the question needed; another moment or
// another way of asking may get an answer.
bool isExhaustion(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A directory is listed once this many names below it were asked one by
// one, and its listing is read only as far as about 16 entries for each
// name asked: reading an entry costs a small part of looking a name up, so
// the listing never costs much more than the questions it spares.
constexpr std::size_t kListAfter = 32;
constexpr std::size_t kEntriesPerProbe = 16;
constexpr std::size_t kListingPiece = 32 * 1024;

// FNV-1a over the name, mixed with the parent's address; the low bits
// pick the slot.
std::size_t hashOf(const PathNode *parent, std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull ^ reinterpret_cast<std::uintptr_t>(parent);
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

} // namespace

PathNodes::PathNodes(CallArena &arena, std::size_t maxOpen)
    : arena_(arena), maxOpen_(maxOpen < 2 ? 2 : maxOpen), slots_(4096, Slot{}, arena.resource())
{
    root_.name = arena.copy("/");
    linkText_.resize(PATH_MAX);
}

PathNodes::~PathNodes()
{
    const int saved = errno;
    for (PathNode *node = newest_; node != nullptr; node = node->older)
        close(node->fd);
    errno = saved;
}

PathNode *PathNodes::child(PathNode *parent, std::string_view name)
{
    const std::size_t hash = hashOf(parent, name);
    std::size_t slot = slotOf(parent, name, hash);
    if (slots_[slot].node != nullptr)
        return slots_[slot].node;
    if (2 * (nodes_ + 1) > slots_.size()) {
        grow();
        slot = slotOf(parent, name, hash);
    }
    void *memory = arena_.resource()->allocate(sizeof(PathNode), alignof(PathNode));
    PathNode *node = new (memory) PathNode;
    node->parent = parent;
    node->name = arena_.copy(name);
    node->length = lengthBelow(parent, name.size());
    slots_[slot] = Slot{hash, node};
    ++nodes_;
    return node;
}

std::size_t PathNodes::slotOf(const PathNode *parent, std::string_view name,
                              std::size_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot &at = slots_[slot];
        if (at.node == nullptr ||
            (at.hash == hash && at.node->parent == parent && at.node->name == name))
            return slot;
    }
}

void PathNodes::grow()
{
    std::pmr::vector<Slot> larger(2 * slots_.size(), Slot{}, arena_.resource());
    const std::size_t mask = larger.size() - 1;
    for (const Slot &at : slots_) {
        if (at.node == nullptr)
            continue;
        std::size_t slot = at.hash & mask;
        while (larger[slot].node != nullptr)
            slot = (slot + 1) & mask;
        larger[slot] = at;
    }
    slots_.swap(larger);
}

void PathNodes::askLink(PathNode *node)
{
    if (node->linkAsked)
        return;
    if (node->parent == nullptr) {
        node->linkError = EINVAL;  // "/" is no link
    } else if (node->length >= PATH_MAX) {
        // The kernel refuses a path text this long before it looks at it.
        node->linkError = ENAMETOOLONG;
    } else if (const int dir = descriptor(node->parent); dir < 0) {
        // Whatever stopped the parent stops the walk to the node as well.
        node->linkError = -dir;
    } else if (answeredByListing(node->parent, dir, node)) {
        return;
    } else {
        ssize_t length;
        while (true) {
            ++systemCalls_;
            length = readlinkat(dir, node->name.data(), linkText_.data(), linkText_.size());
            if (length < 0 || static_cast<std::size_t>(length) < linkText_.size())
                break;
            linkText_.resize(2 * linkText_.size());  // the text may have been cut
        }
        ++node->parent->probes;
        if (length < 0) {
            if (isExhaustion(errno))
                throw ResourcesExhausted{};
            node->linkError = errno;
        } else {
            node->linkError = 0;
            node->target = arena_.copy(std::string_view(linkText_.data(), length));
        }
    }
    node->linkAsked = true;
}

// Whether the parent's listing answered for node, reading on in it while
// that costs no more than the questions asked below the parent. Each
// stretch read goes as far again as all read before, so that a large
// directory is opened only a few times.
bool PathNodes::answeredByListing(PathNode *parent, int dir, PathNode *node)
{
    if (parent->probes < kListAfter)
        return false;
    if (parent->listing == nullptr) {
        void *memory =
            arena_.resource()->allocate(sizeof(DirectoryListing), alignof(DirectoryListing));
        parent->listing = new (memory) DirectoryListing;
        listingBuffer_.resize(kListingPiece);
    }
    DirectoryListing &listing = *parent->listing;
    if (listing.complete() || listing.entriesRead() >= kEntriesPerProbe * parent->probes)
        return false;
    struct Context {
        PathNodes *nodes;
        PathNode *parent;
    } context{this, parent};
    listing.readUntil(2 * listing.entriesRead() + 1, dir, listingBuffer_, systemCalls_,
                      [](void *data, std::string_view name) {
                          const auto *c = static_cast<Context *>(data);
                          c->nodes->listedDirectory(c->parent, name);
                      },
                      &context);
    return node->linkAsked;
}

// The answer a listing gives for a name listed as a directory, where no
// answer was asked yet and the path is not too long to be asked at all.
void PathNodes::listedDirectory(PathNode *parent, std::string_view name)
{
    if (lengthBelow(parent, name.size()) >= PATH_MAX)
        return;
    PathNode *node = child(parent, name);
    if (node->linkAsked)
        return;
    node->linkAsked = true;
    node->linkError = EINVAL;
    node->type = S_IFDIR;
}

int PathNodes::checkDirectory(PathNode *node)
{
    // The question names "path/", one byte longer than the path.
    if (node->length + 1 >= PATH_MAX)
        return ENAMETOOLONG;
    const int fd = descriptor(node);
    return fd < 0 ? -fd : 0;
}

int PathNodes::askType(PathNode *node, mode_t &type)
{
    if (node->type == 0 && (node->parent == nullptr || node->directoryError == 0)) {
        // Opened as a directory, following a link as stat() does.
        node->type = S_IFDIR;
    } else if (node->type == 0) {
        const int dir = descriptor(node->parent);
        if (dir < 0)
            return dir;
        struct stat status {};
        ++systemCalls_;
        if (fstatat(dir, node->name.data(), &status, 0) != 0) {
            if (isExhaustion(errno))
                throw ResourcesExhausted{};
            return -errno;
        }
        node->type = status.st_mode & S_IFMT;
    }
    type = node->type;
    return 0;
}

int PathNodes::descriptor(PathNode *node)
{
    if (node->fd >= 0) {
        touch(node);
        return node->fd;
    }
    if (node->directoryError > 0)
        return -node->directoryError;
    // Up to the nearest node that is open, failed or the root; then down
    // again, opening each node from its parent's descriptor.
    chain_.clear();
    PathNode *at = node;
    while (at->parent != nullptr && at->fd < 0 && at->directoryError <= 0) {
        chain_.push_back(at);
        at = at->parent;
    }
    int fd;
    if (at->fd >= 0) {
        touch(at);
        fd = at->fd;
    } else if (at->directoryError > 0) {
        fd = -at->directoryError;
    } else {
        fd = openOne(at);
    }
    for (auto below = chain_.rbegin(); below != chain_.rend(); ++below) {
        if (fd < 0)
            (*below)->directoryError = -fd;  // the walk stops above it
        else
            fd = openOne(*below);
    }
    return fd;
}

int PathNodes::openOne(PathNode *node)
{
    makeRoom();
    ++systemCalls_;
    const int fd = node->parent == nullptr
                       ? open("/", kDirectoryFlags)
                       : openat(node->parent->fd, node->name.data(), kDirectoryFlags);
    if (fd < 0) {
        if (isExhaustion(errno))
            throw ResourcesExhausted{};
        node->directoryError = errno;
        return -errno;
    }
    node->fd = fd;
    node->directoryError = 0;
    node->older = newest_;
    if (newest_ != nullptr)
        newest_->newer = node;
    newest_ = node;
    if (oldest_ == nullptr)
        oldest_ = node;
    ++open_;
    return fd;
}

void PathNodes::touch(PathNode *node)
{
    if (node == newest_)
        return;
    unlink(node);
    node->older = newest_;
    newest_->newer = node;
    newest_ = node;
    if (oldest_ == nullptr)
        oldest_ = node;
}

void PathNodes::unlink(PathNode *node)
{
    if (node->newer != nullptr)
        node->newer->older = node->older;
    else
        newest_ = node->older;
    if (node->older != nullptr)
        node->older->newer = node->newer;
    else
        oldest_ = node->newer;
    node->newer = nullptr;
    node->older = nullptr;
}

// Closes the least recently used descriptors until one more fits. The
// node whose descriptor the next open needs was used last, so it stays.
void PathNodes::makeRoom()
{
    while (open_ >= maxOpen_ && oldest_ != nullptr) {
        PathNode *node = oldest_;
        unlink(node);
        ++systemCalls_;
        close(node->fd);
        node->fd = -1;
        --open_;
    }
}

} // namespace quelt
