// A copy of some bytes that ends exactly where an inaccessible page begins:
// any read or write past the end faults at once instead of passing unseen.
// Natively as under Wine: the format tests run in both.
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace scx::test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes) : size_(bytes.size())
    {
#ifdef _WIN32
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
#else
        page_ = size_t(sysconf(_SC_PAGESIZE));
#endif
        dataPages_ = (size_ + page_ - 1) / page_;
        if (dataPages_ == 0)
            dataPages_ = 1;
#ifdef _WIN32
        base_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, (dataPages_ + 1) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_)
            return;
        DWORD old;
        VirtualProtect(base_ + dataPages_ * page_, page_, PAGE_NOACCESS, &old);
#else
        void* mapped = mmap(nullptr, (dataPages_ + 1) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t*>(mapped);
        mprotect(base_ + dataPages_ * page_, page_, PROT_NONE);
#endif
        data_ = base_ + dataPages_ * page_ - size_;
        if (size_)
            memcpy(data_, bytes.data(), size_);
    }
    ~GuardedBuffer()
    {
#ifdef _WIN32
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_)
            munmap(base_, (dataPages_ + 1) * page_);
#endif
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    size_t page_ = 4096;
    size_t dataPages_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

} // namespace scx::test
