#include "mounts/canonicalizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "base/c_resources.h"

namespace quelt {

namespace {

// The C library's limit on the links of one resolution (MAXSYMLINKS).
constexpr unsigned kMaxLinks = 40;

// Whether what follows a component makes realpath() check that the
// component is a searchable directory: a trailing "/", a "/." at the end,
// or a "/.." anywhere; the components in between are checked by their own
// steps.
bool suffixNeedsDirectory(std::string_view suffix)
{
    std::size_t i = 0;
    while (i < suffix.size() && suffix[i] == '/') {
        while (i < suffix.size() && suffix[i] == '/')
            ++i;
        if (i == suffix.size())
            return true;
        if (suffix[i++] != '.')
            return false;
        if (i == suffix.size() ||
            (suffix[i] == '.' && (i + 1 == suffix.size() || suffix[i + 1] == '/')))
            return true;
    }
    return false;
}

// The next component of text from `start` on: [start, end) after the
// separators before it; empty at the end.
std::string_view nextComponent(std::string_view text, std::size_t &start, std::size_t &end)
{
    while (start < text.size() && text[start] == '/')
        ++start;
    end = start;
    while (end < text.size() && text[end] != '/')
        ++end;
    return text.substr(start, end - start);
}

} // namespace

Canonicalizer::Canonicalizer(CallArena &arena, std::size_t maxOpen) : nodes_(arena, maxOpen)
{
    resolved_.reserve(PATH_MAX);
    rest_.reserve(PATH_MAX);
}

PathNode *RecentDirectories::find(std::string_view path, std::size_t &length) const
{
    for (const Entry &entry : entries_) {
        const std::size_t size = entry.text.size();
        if (entry.node != nullptr && path.size() > size && path[size] == '/' &&
            path.compare(0, size, entry.text) == 0 && !suffixNeedsDirectory(path.substr(size))) {
            length = size;
            return entry.node;
        }
    }
    return nullptr;
}

void RecentDirectories::remember(std::string_view directory, PathNode *node)
{
    for (const Entry &entry : entries_)
        if (entry.node == node)
            return;
    Entry &entry = entries_[next_];
    entry.text.assign(directory);
    entry.node = node;
    next_ = (next_ + 1) % entries_.size();
}

Canonicalizer::Resolved Canonicalizer::resolve(const char *path)
{
    int error;
    try {
        error = replay(path);
        rememberPlainPart(path);
    } catch (const ResourcesExhausted &) {
        error = fallBack(path);
    }
    if (error != 0)
        return {error, {}};
    return {0, resolved_};
}

std::string_view Canonicalizer::canonicalForm(const char *path)
{
    const Resolved resolved = resolve(path);
    if (resolved.error == ENOMEM)
        throw std::bad_alloc();
    return resolved.error == 0 ? resolved.path : std::string_view(path);
}

bool Canonicalizer::isBlockDevice(const char *path)
{
    const Status found = status(path);
    return found.error == 0 && found.type == S_IFBLK;
}

Canonicalizer::Status Canonicalizer::status(const char *path)
{
    try {
        return walkStatus(path);
    } catch (const ResourcesExhausted &) {
        ++fallbacks_;
        return realStatus(path);
    }
}

// realpath() as the C library makes it, component by component, with the
// path resolved so far in resolved_ and its node in at_.
int Canonicalizer::replay(const char *name)
{
    plainEnd_ = 0;
    plainNode_ = nullptr;
    if (name == nullptr)
        return EINVAL;
    if (name[0] == '\0')
        return ENOENT;
    rest_.assign(name);
    std::size_t start = 0;
    bool plain = name[0] == '/';
    if (!plain) {
        if (const int error = startAtWorkingDirectory(); error != 0)
            return error;
    } else if (PathNode *recent = recent_.find(rest_, start); recent != nullptr) {
        resolved_.assign(rest_, 0, start);
        at_ = recent;
        plainEnd_ = start;
        plainNode_ = recent;
    } else {
        resolved_.assign("/");
        at_ = nodes_.root();
    }
    unsigned links = 0;
    std::size_t end = start;
    while (start < rest_.size()) {
        const std::size_t from = start;
        const std::string_view component = nextComponent(rest_, start, end);
        if (component.empty())
            break;  // separators at the end
        plain = plain && start == from + 1 && component != "." && component != "..";
        if (component == "..") {
            if (resolved_.size() > 1) {
                backUp();
                at_ = at_->parent;
            }
        } else if (component != ".") {
            if (at_->directoryError > 0)
                return belowFailedDirectory(std::string_view(rest_).substr(end), component.size());
            if (resolved_.back() != '/')
                resolved_ += '/';
            resolved_ += component;
            PathNode *node = nodes_.child(at_, component);
            nodes_.askLink(node);
            if (node->linkError == 0) {
                plain = false;
                if (++links > kMaxLinks)
                    return ELOOP;
                // Go on with the link's text, then what followed the link.
                rest_.replace(0, end, node->target);
                start = 0;
                if (node->target.front() == '/') {
                    resolved_.assign("/");
                    at_ = nodes_.root();
                } else {
                    backUp();  // at_ is the link's directory already
                }
                continue;
            }
            const std::string_view suffix = std::string_view(rest_).substr(end);
            const int error = suffixNeedsDirectory(suffix) ? nodes_.checkDirectory(node)
                              : node->linkError == EINVAL ? 0
                                                          : node->linkError;
            if (error != 0)
                return error;
            at_ = node;
            if (plain) {
                plainEnd_ = end;
                plainNode_ = node;
            }
        }
        start = end;
    }
    if (resolved_.size() > 1 && resolved_.back() == '/')
        resolved_.pop_back();
    return 0;
}

// A name below a node that is known to be no reachable directory: its
// link read, and the directory check if one is due, fail as the walk to
// the node does, unless the text is too long to be asked at all.
int Canonicalizer::belowFailedDirectory(std::string_view suffix, std::size_t nameLength) const
{
    const std::size_t length = lengthBelow(at_, nameLength);
    const std::size_t asked = suffixNeedsDirectory(suffix) ? length + 1 : length;
    return asked >= PATH_MAX ? ENAMETOOLONG : at_->directoryError;
}

// Remembers the directory that the path just resolved passed plainly: the
// plain part itself when more followed it, or else its parent, which the
// next path of the same directory shares.
void Canonicalizer::rememberPlainPart(const char *name)
{
    if (plainNode_ == nullptr)
        return;
    const std::string_view passed(name, plainEnd_);
    if (name[plainEnd_] != '\0') {
        recent_.remember(passed, plainNode_);
        return;
    }
    const std::size_t slash = passed.rfind('/');
    if (plainNode_->parent != nullptr && slash != 0 && slash != std::string_view::npos)
        recent_.remember(passed.substr(0, slash), plainNode_->parent);
}

// Drops the last component of resolved_, keeping the '/' before it.
void Canonicalizer::backUp()
{
    std::size_t length = resolved_.size() - 1;
    while (length > 0 && resolved_[length - 1] != '/')
        --length;
    resolved_.resize(length);
}

// A relative path starts at the text of the working directory, which is
// asked once; its components are nodes like any other, asked only when a
// question needs them.
int Canonicalizer::startAtWorkingDirectory()
{
    if (!cwdAsked_) {
        ++ownCalls_;
        const MallocPtr<char> text(getcwd(nullptr, 0));
        if (!text) {
            if (errno == ENOMEM)
                throw ResourcesExhausted{};
            cwdError_ = errno;
        } else {
            cwd_ = text.get();
        }
        cwdAsked_ = true;
    }
    if (cwdError_ != 0)
        return cwdError_;
    if (cwd_.empty() || cwd_.front() != '/')
        throw ResourcesExhausted{};  // no text to walk from
    if (cwdNode_ == nullptr) {
        PathNode *node = nodes_.root();
        std::size_t start = 0;
        std::size_t end = 0;
        for (std::string_view name = nextComponent(cwd_, start, end); !name.empty();
             start = end, name = nextComponent(cwd_, start, end))
            node = nodes_.child(node, name);
        cwdNode_ = node;
    }
    resolved_.assign(cwd_);
    at_ = cwdNode_;
    return 0;
}

int Canonicalizer::fallBack(const char *name)
{
    ++fallbacks_;
    ++ownCalls_;
    errno = 0;
    // realpath(name, NULL) by its other name: the sanitizers' realpath()
    // hands the C library a buffer of PATH_MAX for a NULL one, and would
    // refuse a canonical form that does not fit it.
    const MallocPtr<char> resolved(canonicalize_file_name(name));
    if (!resolved)
        return errno;
    resolved_.assign(resolved.get());
    return 0;
}

// stat() from the nodes where their answers say exactly what it would: an
// absolute path without "." and "..", no trailing '/', and no link on the
// way. Anything else is asked of stat() itself.
Canonicalizer::Status Canonicalizer::walkStatus(const char *path)
{
    if (path == nullptr)
        return {EFAULT, 0};
    if (path[0] != '/')
        return realStatus(path);
    const std::string_view text(path);
    if (text.size() >= PATH_MAX)
        return {ENAMETOOLONG, 0};
    if (text.size() > 1 && text.back() == '/')
        return realStatus(path);
    std::size_t start = 0;
    PathNode *node = recent_.find(text, start);
    if (node == nullptr)
        node = nodes_.root();
    std::size_t end = start;
    for (std::string_view name = nextComponent(text, start, end); !name.empty();
         start = end, name = nextComponent(text, start, end)) {
        if (name == "." || name == "..")
            return realStatus(path);
        if (node->directoryError > 0)
            return {node->directoryError, 0};  // the walk stops there
        node = nodes_.child(node, name);
        nodes_.askLink(node);
        if (node->linkError == 0)
            return realStatus(path);
        if (node->linkError != EINVAL)
            return {node->linkError, 0};
    }
    mode_t type = 0;
    if (const int error = nodes_.askType(node, type); error < 0)
        return {-error, 0};
    return {0, type};
}

Canonicalizer::Status Canonicalizer::realStatus(const char *path)
{
    ++ownCalls_;
    struct stat status {};
    if (stat(path, &status) != 0)
        return {errno, 0};
    return {0, static_cast<mode_t>(status.st_mode & S_IFMT)};
}

} // namespace quelt
