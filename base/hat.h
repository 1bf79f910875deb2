#pragma once
// Hat: a hashed array tree of pointer-sized elements. Elements live in fixed-size leaves
// reached through a directory of leaf pointers, so appending never moves a stored element
// and growth copies only leaf pointers. Owning lists on top delete what they point to.
#include <cstdint>
#include <cstring>
#include <new>

#include "base/error.h"

template <typename T>
class Hat {
public:
    // Every list of the archiver uses a 4-slot directory and leaves of 64 elements.
    static constexpr int defaultDirectory = 4;
    static constexpr int defaultLeaf = 64;

    Hat(int initialDirectory = defaultDirectory, int leafRequest = defaultLeaf) {
        directoryCapacity = powerOfTwoAtLeast(initialDirectory);
        leafSize = powerOfTwoAtLeast(leafRequest);
        leafShift = 0;
        while ((1 << leafShift) < leafSize) ++leafShift;
        leafMask = leafSize - 1;
        directory = new (std::nothrow) T*[directoryCapacity]();
        if (directory == nullptr) raiseError("memory allocation failed");
    }

    virtual ~Hat() {
        for (int k = leavesUsed - 1; k >= 0; --k) delete[] directory[k];
        delete[] directory;
    }

    Hat(const Hat&) = delete;
    Hat& operator=(const Hat&) = delete;

    // The slot at index; index == size() appends one slot (its content is undefined until
    // stored), anything beyond is an error.
    T& at(int64_t index) {
        if (static_cast<uint64_t>(index) < static_cast<uint64_t>(size_)) return slot(index);
        if (index == size_) return grow();
        raiseError("hat out of bounds");
    }

    const T& at(int64_t index) const {
        if (static_cast<uint64_t>(index) < static_cast<uint64_t>(size_)) return slot(index);
        raiseError("hat out of bounds");
    }

    int64_t size() const { return size_; }

    int capacityOfDirectory() const { return directoryCapacity; }
    int leafCount() const { return leavesUsed; }
    int elementsPerLeaf() const { return leafSize; }

private:
    static int powerOfTwoAtLeast(int request) {
        int value = 1;
        while (value < request) value <<= 1;
        return value;
    }

    T& slot(int64_t index) const { return directory[index >> leafShift][index & leafMask]; }

    T& grow() {
        if ((size_ & leafMask) == 0) {
            if (leavesUsed == directoryCapacity) {
                T** wider = new (std::nothrow) T*[2 * static_cast<int64_t>(directoryCapacity)]();
                if (wider == nullptr) raiseError("memory allocation failed");
                std::memcpy(wider, directory, sizeof(T*) * directoryCapacity);
                delete[] directory;
                directory = wider;
                directoryCapacity *= 2;
            }
            T* leaf = new (std::nothrow) T[leafSize]();
            if (leaf == nullptr) raiseError("memory allocation failed");
            directory[leavesUsed++] = leaf;
        }
        int64_t index = size_++;
        return slot(index);
    }

    T** directory = nullptr;
    int64_t size_ = 0;
    int leavesUsed = 0;
    int directoryCapacity = 1;
    int leafSize = 1;
    int leafMask = 0;
    int leafShift = 0;
};

// A Hat that owns the objects its elements point to; count is the number of live
// elements and moves together with the size, because the list only appends.
template <typename T>
class OwningList : public Hat<T*> {
public:
    int count = 0;

    void append(T* element) {
        this->at(count) = element;
        ++count;
    }

    ~OwningList() override {
        for (int i = count - 1; i >= 0; --i) delete this->at(i);
    }
};

// Owning list of NUL-terminated strings allocated with new[].
class StringList : public Hat<char*> {
public:
    int count = 0;

    void append(char* text) {
        at(count) = text;
        ++count;
    }

    void appendCopy(const char* text) {
        size_t length = std::strlen(text);
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        append(copy);
    }

    ~StringList() override {
        for (int i = count - 1; i >= 0; --i) delete[] at(i);
    }
};

// Order of two elements: negative when left sorts first, zero when equal, positive after.
template <typename T>
class Comparator {
public:
    virtual ~Comparator() = default;
    virtual int compare(const T& left, const T& right) const = 0;
};

#include "base/quick_sort.h"
