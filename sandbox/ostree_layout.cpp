/*
 * Puts a small ostree deployment on a disk and boots it in namespaces of its own. The constructor
 * is one fixed sequence: prepare the disk, commit a tree built from host files, deploy it, read
 * the command line from the boot entry, boot, and note where the unlocked /usr keeps its upper
 * layer. The host's ostree does the work outside, and a copy of it goes into the tree because the
 * booted system runs ostree admin unlock itself. After that run() carries code into the system,
 * and deployment_ and unlockUpper_ hold paths as seen inside it.
 */
#include "ostree_layout.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ostree_boot.h"

namespace quelt_sandbox {

namespace fs = std::filesystem;

const char OstreeBootedLayout::kStaterootVar[] = "/sysroot/ostree/deploy/os/var";

namespace {

const char *const kOstree = "/usr/bin/ostree";
const char *const kPrepareRoot = "/usr/lib/ostree/ostree-prepare-root";
const char *const kKernel = "usr/lib/modules/6.1.0-quelt";

// The files a program loads, as ldd names them (the loader included).
std::vector<std::string> loadedFiles(const std::string &program)
{
    // The program itself comes first, as ldd lists only what it loads.
    std::vector<std::string> files{program};
    std::istringstream lines(commandOutput({"ldd", program}));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("=> ");
        // For "libc.so.6 => /lib/libc.so.6 (0x7f00)" the search starts at the arrow and finds
        // /lib/libc.so.6. The loader's line has no arrow and is searched from its beginning. The
        // path ends at the next space.
        const size_t start = line.find('/', arrow == std::string::npos ? 0 : arrow);
        if (start == std::string::npos)
            continue;  // linux-vdso.so.1, no file
        files.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return files;
}

// Copies each file, its links followed, to the place below tree's usr that
// the same path reaches in a merged /usr (/lib/x -> usr/lib/x).
void copyBelowUsr(const std::vector<std::string> &files, const std::string &tree)
{
    for (const std::string &file : files) {
        // Dropping four characters turns /usr/bin/ostree into /bin/ostree, which the next line
        // puts at usr/bin/ostree in the tree.
        const std::string below = file.rfind("/usr/", 0) == 0 ? file.substr(4) : file;
        const fs::path to = tree + "/usr" + below;
        fs::create_directories(to.parent_path());
        // On a merged /usr two listed paths can lead to one destination, so an existing copy must
        // not be an error.
        fs::copy_file(file, to, fs::copy_options::overwrite_existing);
    }
}

void makeTree(const std::string &tree, const std::vector<std::string> &committedFiles)
{
    // Makes usr before the links, since usr/local is created inside it.
    for (const char *dir : {"usr/bin", "usr/etc", "var", "boot", "tmp", "run", "sysroot",
                            "proc", "dev", "sys"})
        fs::create_directories(tree + "/" + dir);
    // The targets are relative, so they hold both in the tree on the disk and in the deployment
    // once it is the root. A target counts from the directory of its link, hence the "../" for
    // usr/local.
    const std::pair<const char *, const char *> links[] = {
        {"bin", "usr/bin"},     {"sbin", "usr/sbin"},           {"lib", "usr/lib"},
        {"lib64", "usr/lib64"}, {"ostree", "sysroot/ostree"},   {"home", "var/home"},
        {"opt", "var/opt"},     {"srv", "var/srv"},             {"mnt", "var/mnt"},
        {"root", "var/roothome"}, {"usr/local", "../var/usrlocal"}};
    for (const auto &[name, target] : links)
        fs::create_symlink(target, tree + "/" + name);
    TempDir::writeFile(tree + "/" + kKernel + "/vmlinuz", "kernel\n");
    TempDir::writeFile(tree + "/" + kKernel + "/initramfs.img", "initramfs\n");
    TempDir::writeFile(tree + "/usr/etc/os-release", "ID=quelt\nNAME=\"quelt test system\"\n");
    copyBelowUsr(loadedFiles(kOstree), tree);
    // Each file contains its own absolute path: usr/share/a holds the line "/usr/share/a".
    for (const std::string &file : committedFiles)
        TempDir::writeFile(tree + "/" + file, "/" + file + "\n");
}

// The boot entry's options line, the kernel command line that boots it.
std::string bootOptions(const std::string &disk)
{
    std::ifstream entry(disk + "/boot/loader/entries/ostree-1-os.conf");
    std::string line;
    // Takes the first options line and cuts the eight characters of "options ", so "options quiet"
    // gives "quiet" and a newline. An entry that cannot be opened yields no lines and ends in the
    // exception below.
    while (std::getline(entry, line))
        if (line.rfind("options ", 0) == 0)
            return line.substr(8) + "\n";
    throw std::runtime_error("no options line in the boot entry on " + disk);
}

// The one entry of dir whose name fits, "" when there is none.
std::string entryNamed(const std::string &dir, const std::string &prefix,
                       const std::string &suffix)
{
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        // The name must be longer than the suffix: for ".0", "abc.0" fits and a bare ".0" does
        // not. Plain files are passed over. The first fit in directory order is returned, so
        // callers count on there being just one.
        if (entry.is_directory() && name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return name;
    }
    throw std::runtime_error("nothing named " + prefix + "*" + suffix + " in " + dir);
}

} // namespace

// Gives the paths of the programs that cannot be executed, separated by a comma and a space, or an
// empty string when both are there.
std::string OstreeBootedLayout::missingTools()
{
    std::string missing;
    for (const char *tool : {kOstree, kPrepareRoot})
        if (access(tool, X_OK) != 0)
            missing += (missing.empty() ? "" : ", ") + std::string(tool);
    return missing;
}

OstreeBootedLayout::OstreeBootedLayout(MountSandbox &sandbox,
                                       const std::vector<std::string> &committedFiles)
{
    const std::string disk = sandbox.path("disk");
    sandbox.mount(sandbox.addDisk(192), disk, "ext4");
    runCommand({kOstree, "admin", "init-fs", disk});
    runCommand({kOstree, "admin", "os-init", "--sysroot=" + disk, "os"});
    // On the disk, so that the commit takes the files in without a copy.
    const std::string tree = disk + "/tree";
    makeTree(tree, committedFiles);
    runCommand({kOstree, "commit", "--repo=" + disk + "/ostree/repo", "--branch=os/base",
                "--consume", "--subject=quelt test system", "--tree=dir=" + tree});
    fs::remove_all(tree);
    runCommand({kOstree, "admin", "deploy", "--sysroot=" + disk, "--os=os", "os/base"});
    const std::string deployDir = disk + "/ostree/deploy/os/deploy";
    // The name is looked up on the outside mount but stored below /sysroot, where the booted
    // system sees it.
    deployment_ = "/sysroot/ostree/deploy/os/deploy/" + entryNamed(deployDir, "", ".0");
    // The boot entry exists only after the deploy, and the file must be written before the boot,
    // which binds it over /proc/cmdline.
    TempDir::writeFile(sandbox.path("cmdline"), bootOptions(disk));
    TempDir::makeDirs(sandbox.path("initramfs"));
    // Returns once the boot has reported success and throws otherwise. The new mount namespace
    // starts as a copy of this one, so the disk still has to be mounted here.
    booted_ = std::make_unique<BootedNamespaces>(BootPlan{
        disk, sandbox.path("initramfs"), sandbox.path("cmdline"), sandbox.path("boot.log")});
    // The unlock during the boot made this directory. The disk's mount on this side shows it as
    // well, being the same file system, so it has to be read before the unmount.
    unlockUpper_ = std::string(kStaterootVar) + "/tmp/" +
                   entryNamed(disk + "/ostree/deploy/os/var/tmp", "ostree-unlock-ovl.", "") +
                   "/upper";
    // From now on only the booted system has the disk mounted.
    sandbox.unmount(disk);
}

// Destroying booted_ closes its lifeline, which ends the first process of the booted system, and
// waits for the holder.
OstreeBootedLayout::~OstreeBootedLayout() = default;

std::string OstreeBootedLayout::run(const std::function<std::string()> &body) const
{
    return runInNamespacesOf(booted_->holder(), body);
}

} // namespace quelt_sandbox
