#include "mounts/mount_mappings.h"

#include "base/path_prefix.h"
#include "mounts/shown_path.h"

namespace quelt {

namespace {

// Whether the places that show dir of device may differ from those that
// show the directory above it: dir is the root of a mount, or one of its
// places is the point of another mount.
struct Shown {
    std::string_view place;
    const VisibleMount *by;
};

bool answerMayChangeAt(const MountView &view, dev_t device, std::string_view dir,
                       CallArena &arena)
{
    if (view.isRoot(device, dir))
        return true;
    // A place of dir ends in its last component unless it is a mount's
    // point for dir itself, which the roots above already tell.
    if (!view.hasPointNamed(lastComponent(dir)))
        return false;
    bool covered = false;
    view.forEachPlace(device, dir, arena, [&](const VisibleMount &mount, std::string_view place) {
        covered = covered || (place != mount.point && view.isMountPoint(place));
    });
    return covered;
}


bool outsideSysroot(std::string_view place)
{
    return !beginsAtSeparator(place, "/sysroot");
}

// Of two places outside /sysroot that show one directory: the one whose
// mount shows the deeper directory of its file system (the mount made to
// show that content, rather than one of the whole disk), then
// preferredPath.
bool takenBefore(const Shown &a, const Shown &b)
{
    const std::size_t aDepth = a.by->root == "/" ? 0 : a.by->root.size();
    const std::size_t bDepth = b.by->root == "/" ? 0 : b.by->root.size();
    if (aDepth != bDepth)
        return aDepth > bDepth;
    return preferredPath(a.place, b.place);
}

MappingTarget keptAt(std::string_view place)
{
    MappingOrigin origin;
    origin.kept = true;
    return MappingTarget{place, origin};
}

bool isOverlayAt(const MountView &view, std::string_view dir)
{
    const VisibleMount *top = view.mountAt(dir);
    return top != nullptr && top->point == dir && top->type == "overlay";
}

void addLayerPlace(TargetMap &places, std::string_view place, const MappingTarget &target)
{
    const auto [entry, added] = places.try_emplace(place, target);
    const MappingTarget &held = entry->second;
    if (!added && (target.origin.section != held.origin.section
                       ? target.origin.section < held.origin.section
                       : target.to < held.to))
        entry->second = target;
}

} // namespace

bool liesWhereKept(const VisibleMount &mount, std::string_view place)
{
    return mount.root == "/" || !outsideSysroot(place);
}

std::string_view shownPlace(const MountView &view, dev_t device, std::string_view dir,
                            std::string_view fallback, CallArena &arena)
{
    std::optional<Shown> taken;
    view.forEachPlace(device, dir, arena, [&](const VisibleMount &mount, std::string_view place) {
        const Shown shown{place, &mount};
        if (outsideSysroot(place) && view.mountAt(place) == &mount &&
            (!taken || takenBefore(shown, *taken)))
            taken = shown;
    });
    return taken ? taken->place : fallback;
}

std::optional<MappingTarget> mountEntryAt(const MountView &view, const VisibleMount &mount,
                                          std::string_view place, CallArena &arena)
{
    const bool isPoint = place == mount.point;
    if (!mount.known)
        return isPoint ? std::optional<MappingTarget>(keptAt(place)) : std::nullopt;
    const std::string_view dir = dirAt(mount, place, arena);
    if (liesWhereKept(mount, place) && answerMayChangeAt(view, mount.device, dir, arena)) {
        const std::string_view to = shownPlace(view, mount.device, dir, place, arena);
        if (to == place)
            return keptAt(place);
        return MappingTarget{to, MappingOrigin::mount(mount.device, dir)};
    }
    return isPoint ? std::optional<MappingTarget>(keptAt(place)) : std::nullopt;
}

TargetMap layerPlaces(const MountView &view, const TargetMap &layers, CallArena &arena,
                      const ViewMap *mountedAt)
{
    TargetMap places(arena.resource());
    for (const auto &entry : layers) {
        const std::string_view layer = entry.first;
        const MappingTarget &target = entry.second;
        const auto moved = mountedAt == nullptr ? ViewMap::const_iterator() : mountedAt->find(target.to);
        const bool elsewhere = mountedAt != nullptr && moved != mountedAt->end();
        if (!isOverlayAt(view, elsewhere ? moved->second : target.to))
            continue;
        const VisibleMount *mount = beginsWith(layer, "/") ? view.mountAt(layer) : nullptr;
        if (mount == nullptr || !mount->known) {
            addLayerPlace(places, layer, target);
            continue;
        }
        view.forEachPlace(mount->device, dirAt(*mount, layer, arena), arena,
                          [&](const VisibleMount &shownBy, std::string_view place) {
                              if (view.mountAt(place) == &shownBy)
                                  addLayerPlace(places, place, target);
                          });
    }
    return places;
}

} // namespace quelt
