#include "reverse.h"

#include "task_tables.h"

#include <sys/stat.h>

#include <algorithm>

namespace quelt_tool {

namespace {

const Refusal kRelative = {"relative", "it is not an absolute path"};

// The paths that the engine's last step may turn into path: path itself,
// and the /var alias it would fold. Which directories have such an alias
// is the engine's to say: a place found through "/var" + path counts only
// when the engine maps it back onto path.
std::vector<std::string> unfolded(const std::string &path)
{
    return {path, "/var" + path};
}

// The path from which the mapping from -> to gives shown, if any.
std::optional<std::string> storedFor(const quelt::ExplainedMapping &mapping,
                                     const std::string &shown)
{
    const std::string &to = mapping.to;
    if (to == "/")  // its rewrite keeps the separator of what follows
        return mapping.from + (mapping.from.empty() || mapping.from.back() != '/'
                                   ? shown
                                   : shown.substr(1));
    if (shown.compare(0, to.size(), to) != 0)
        return std::nullopt;
    if (shown.size() > to.size() && to.back() != '/' && shown[to.size()] != '/')
        return std::nullopt;
    return mapping.from + shown.substr(to.size());
}

// Look-up order: the deeper mount point first, then of one overlay its
// upper layer and its lower ones in order; of places that one mount shows,
// the shortest first: where the content lies before a copy of a mount
// that shows it (a propagated copy below /sysroot).
size_t rank(const ShownMapping &shown)
{
    if (shown.role.upper)
        return 0;
    return shown.role.lower != 0 ? shown.role.lower : static_cast<size_t>(-1);
}

bool looksFirst(const MappingList &list, const Place &a, const Place &b)
{
    if (!a.mapping || !b.mapping)
        return a.mapping.has_value() && !b.mapping.has_value();
    const ShownMapping &x = list.shown[*a.mapping];
    const ShownMapping &y = list.shown[*b.mapping];
    if (x.mapping.to.size() != y.mapping.to.size())
        return x.mapping.to.size() > y.mapping.to.size();
    if (rank(x) != rank(y))
        return rank(x) < rank(y);
    return x.mapping.from.size() < y.mapping.from.size();
}

// The first place that has the file holds it: the system looks there
// first. (Another path to the same file, such as a place below a mount
// point that shows the very overlay, is no place where it is stored.)
void markHolder(const std::string &path, std::vector<Place> &places)
{
    struct stat shown {};
    if (lstat(path.c_str(), &shown) != 0)
        return;
    const auto first = std::find_if(places.begin(), places.end(),
                                    [](const Place &place) { return place.exists; });
    if (first != places.end())
        first->holds = true;
}

} // namespace

Reversal reverse(const MappingList &list, const std::string &path)
{
    Reversal reversal;
    reversal.path = path;
    reversal.refused = refusalReason(path);
    if (reversal.refused == nullptr && path.front() != '/')
        reversal.refused = &kRelative;
    if (reversal.refused != nullptr)
        return reversal;
    for (const std::string &shown : unfolded(path)) {
        for (size_t i = 0; i < list.entries.size(); ++i) {
            const std::optional<std::string> stored = storedFor(list.entries[i], shown);
            if (!stored)
                continue;
            // The engine decides: the place counts when it maps there by
            // this very mapping.
            const quelt::PathTrace trace = quelt::tracePath(list.entries, *stored, aliasRoot());
            if (trace.bypassed || trace.result != path || trace.mapping != i)
                continue;
            const bool seen = std::any_of(reversal.places.begin(), reversal.places.end(),
                                          [&](const Place &p) { return p.stored == *stored; });
            if (!seen)
                reversal.places.push_back(Place{*stored, i});
        }
    }
    if (reversal.places.empty())
        reversal.places.push_back(Place{path, std::nullopt});
    std::stable_sort(reversal.places.begin(), reversal.places.end(),
                     [&list](const Place &a, const Place &b) { return looksFirst(list, a, b); });
    for (Place &place : reversal.places) {
        struct stat status {};
        place.exists = lstat(place.stored.c_str(), &status) == 0;
    }
    markHolder(path, reversal.places);
    return reversal;
}

std::string placeRole(const MappingList &list, const Place &place)
{
    if (!place.mapping)
        return "stored";
    const ShownMapping &shown = list.shown[*place.mapping];
    if (!shown.mapping.overlay)
        return shown.mapping.kept ? "kept" : "bind";
    if (shown.role.upper)
        return "upper";
    return shown.role.lower != 0 ? "lower " + std::to_string(shown.role.lower) : "layer";
}

} // namespace quelt_tool
