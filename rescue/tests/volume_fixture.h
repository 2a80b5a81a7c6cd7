// The file systems users scan, as a rescue system mounts them: an NTFS image
// through ntfs-3g, a FAT32 image through the kernel or fusefat. Each mount
// lives in a mount namespace of the test process's own, so nothing outside
// the test and its children sees it, and goes with the test.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scx::rescue_test {

// The program's path in the usual folders, or "" when it is not installed.
std::string FindProgram(const char* name);

// Puts the test process into a mount namespace of its own (once); false
// with why set where it cannot.
bool OwnMountNamespace(std::string& why);

// A mount served by a program of its own (ntfs-3g, fusefat), kept in the
// foreground as the test's child; or a kernel mount.
class Volume {
public:
    ~Volume() { Unmount(); }
    // Unmounts and waits for the serving program to end: the image is then
    // whole on disk.
    void Unmount();
    const std::string& point() const { return point_; }

protected:
    // Starts argv (which serves the mount at point in the foreground) and
    // waits until point is a FUSE mount or argv has given up.
    bool ServeFuse(const std::vector<std::string>& argv, const std::string& point, const std::string& log,
                   std::string& why);
    pid_t pid_ = -1;
    std::string point_;
};

// An NTFS image mounted with ntfs-3g at point: a new empty one (mkntfs),
// or with fresh unset, the one made before, as it was left.
class NtfsVolume : public Volume {
public:
    bool Mount(const std::string& image, const std::string& point, std::string& why, bool fresh = true);
};

// A FAT32 image (mkfs.vfat), filled with mtools before it is mounted (so
// its names and attributes are as a FAT driver writes them) and mounted at
// point with fusefat, or by the kernel where fusefat is missing and the host
// lets the test mount a loop device.
class FatVolume : public Volume {
public:
    bool Make(const std::string& image, std::string& why);
    // An mtools command on the image, e.g. Tool({"mcopy", "-i", "IMAGE", src,
    // "::/A.EXE"}): "IMAGE" stands for the image. A failure fails the test.
    bool Tool(std::vector<std::string> argv, std::string* out = nullptr);
    bool Mount(const std::string& point, std::string& why);
    const std::string& how() const { return how_; }
    const std::string& image() const { return image_; }

private:
    std::string image_, how_;
};

// The DOS attributes (read-only 1, hidden 2, system 4, archive 0x20) of a
// file on an ntfs-3g mount, or -1.
int64_t NtfsAttributes(const std::string& path);
bool SetNtfsAttributes(const std::string& path, uint32_t attributes);

} // namespace scx::rescue_test
