/*
 * Checks a growing array made of a directory and leaves, the list types OwningList and StringList,
 * and quickSort over the array. A Hat grows through at: an index equal to the size appends, while
 * a larger or negative one throws, so the tests fill their hats in index order from 0. The sorting
 * tests fill a Hat, pass it to quickSort with a Comparator and read the result back through at.
 * FoldedOrder also counts its calls, which shows how the sort went about its work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "base/hat.h"

namespace {

struct Geometry {
    int directoryRequest, leafRequest;
    int directory, leaf;
};

TEST(HatTest, RoundsItsGeometryUpToPowersOfTwo) {
    // Requests below 1 give 1, and the others round up unless they already are a power of two: 5
    // becomes 8, 65 becomes 128, 64 stays.
    const Geometry cases[] = {{0, 0, 1, 1}, {1, 1, 1, 1}, {5, 5, 8, 8}, {4, 64, 4, 64}, {-3, 65, 1, 128}};
    for (const Geometry& c : cases) {
        Hat<int*> hat(c.directoryRequest, c.leafRequest);
        EXPECT_EQ(hat.capacityOfDirectory(), c.directory) << c.directoryRequest;
        EXPECT_EQ(hat.elementsPerLeaf(), c.leaf) << c.leafRequest;
        EXPECT_EQ(hat.size(), 0);
        EXPECT_EQ(hat.leafCount(), 0);
    }
}

TEST(HatTest, GrowsByLeavesAndDoublesItsDirectory) {
    Hat<intptr_t*> hat;
    struct Step {
        int64_t elements;
        int leaves, directory;
    };
    // Element 65 opens leaf 2; element 257 (leaf 5) doubles the 4-slot directory.
    const Step steps[] = {{1, 1, 4}, {64, 1, 4}, {65, 2, 4}, {256, 4, 4}, {257, 5, 8}, {513, 9, 16}};
    int64_t appended = 0;
    for (const Step& step : steps) {
        // The index equals the size at each step, so at appends. The value is the index plus 1, so
        // no stored pointer is null.
        for (; appended < step.elements; ++appended) hat.at(appended) = reinterpret_cast<intptr_t*>(appended + 1);
        EXPECT_EQ(hat.size(), step.elements);
        EXPECT_EQ(hat.leafCount(), step.leaves) << step.elements;
        EXPECT_EQ(hat.capacityOfDirectory(), step.directory) << step.elements;
    }
    // Read back after the last doubling: elements stored under the 4-slot directory must still be
    // found under the 16-slot one.
    for (int64_t i = 0; i < appended; ++i) ASSERT_EQ(hat.at(i), reinterpret_cast<intptr_t*>(i + 1));
}

TEST(HatTest, ElementsNeverMoveWhileItGrows) {
    Hat<int*> hat;
    hat.at(0) = nullptr;
    int** firstAddress = &hat.at(0);
    // With 64 elements to a leaf, 10000 elements take 157 leaves, so the directory doubles from 4
    // up to 256 while the address taken above must hold.
    for (int i = 1; i < 10000; ++i) hat.at(i) = nullptr;
    EXPECT_EQ(&hat.at(0), firstAddress);
}

TEST(HatTest, IndexPastTheEndIsAnError) {
    Hat<int*> hat;
    EXPECT_THROW(hat.at(1), OrvikError);
    hat.at(0) = nullptr;
    try {
        hat.at(2);
        FAIL() << "no error";
    } catch (const OrvikError& error) {
        EXPECT_STREQ(error.what(), "hat out of bounds");
    }
    EXPECT_THROW(hat.at(-1), OrvikError);
    // The failed calls must not have grown the hat.
    EXPECT_EQ(hat.size(), 1);
    const Hat<int*>& view = hat;
    // Index 1 equals the size and would append through a non-const hat; a const one cannot grow,
    // so it throws.
    EXPECT_THROW(view.at(1), OrvikError);
}

struct Counted {
    // Shared by all instances and kept after they are gone, so a test must clear it first.
    static inline std::vector<int> destroyed;
    int id;
    explicit Counted(int id) : id(id) {}
    ~Counted() { destroyed.push_back(id); }
};

TEST(OwningListTest, DeletesItsElementsFromTheLast) {
    Counted::destroyed.clear();
    {
        OwningList<Counted> list;
        for (int i = 0; i < 70; ++i) list.append(new Counted(i));
        EXPECT_EQ(list.count, 70);
        EXPECT_EQ(list.size(), 70);
        EXPECT_EQ(list.at(69)->id, 69);
    }
    ASSERT_EQ(Counted::destroyed.size(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(Counted::destroyed[i], 69 - i);
}

TEST(StringListTest, KeepsItsOwnCopies) {
    StringList list;
    std::string text = "notes\\about.txt";
    list.appendCopy(text.c_str());
    list.appendCopy("");
    // Had the list kept the pointer, element 0 would now begin with X.
    text[0] = 'X';
    EXPECT_EQ(list.count, 2);
    EXPECT_STREQ(list.at(0), "notes\\about.txt");
    EXPECT_STREQ(list.at(1), "");
}

// Case-insensitive order over strings, counting its calls.
class FoldedOrder : public Comparator<const char*> {
public:
    int compare(const char* const& left, const char* const& right) const override {
        ++calls;
        for (int i = 0;; ++i) {
            // tolower needs a value in the unsigned char range, and a plain char may be negative.
            int a = std::tolower(static_cast<unsigned char>(left[i]));
            int b = std::tolower(static_cast<unsigned char>(right[i]));
            // When one string ends first, its 0 differs from the other's character, so "ab" sorts
            // before "abc"; two zeros together mean equal.
            if (a != b || a == 0) return a - b;
        }
    }
    mutable long calls = 0;
};

class IntOrder : public Comparator<intptr_t> {
public:
    int compare(const intptr_t& left, const intptr_t& right) const override {
        // Compared rather than subtracted: the difference of two intptr_t values can overflow, or
        // lose its sign when cut down to int.
        return left < right ? -1 : (left > right ? 1 : 0);
    }
};

std::vector<intptr_t> sortThrough(const std::vector<intptr_t>& values) {
    Hat<intptr_t> hat;
    for (size_t i = 0; i < values.size(); ++i) hat.at(static_cast<int64_t>(i)) = values[i];
    quickSort(hat, IntOrder());
    std::vector<intptr_t> out;
    for (int64_t i = 0; i < hat.size(); ++i) out.push_back(hat.at(i));
    return out;
}

TEST(QuickSortTest, SortsEveryShapeOfInput) {
    std::mt19937 random(7);
    struct Shape {
        const char* name;
        int size;
        int distinct;  // 0: ascending, -1: descending, else random in 0..distinct-1
    };
    const Shape shapes[] = {
        {"empty", 0, 5},
        {"one", 1, 5},
        {"two", 2, 5},
        {"seven (insertion only)", 7, 100},
        {"eight (one partition)", 8, 100},
        {"nine", 9, 3},
        {"all equal", 500, 1},
        {"few keys", 5000, 4},
        {"many", 20000, 1 << 30},
        {"ascending", 3000, 0},
        {"descending", 3000, -1},
    };
    for (const Shape& shape : shapes) {
        std::vector<intptr_t> values;
        for (int i = 0; i < shape.size; ++i) {
            if (shape.distinct == 0) values.push_back(i);
            else if (shape.distinct < 0) values.push_back(shape.size - i);
            else values.push_back(static_cast<intptr_t>(random() % static_cast<unsigned>(shape.distinct)));
        }
        std::vector<intptr_t> expected = values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortThrough(values), expected) << shape.name;
    }
}

TEST(QuickSortTest, NamesDifferingOnlyInCaseAreEqual) {
    const char* names[] = {"b", "ABC", "a", "abc", "Abc", "c", "B", "aBc", "ab"};
    Hat<const char*> hat;
    for (int i = 0; i < 9; ++i) hat.at(i) = names[i];
    FoldedOrder order;
    quickSort(hat, order);
    // Names that differ only in case compare equal and may come out in any order among themselves,
    // so their folded spellings are checked.
    std::vector<std::string> folded;
    for (int64_t i = 0; i < hat.size(); ++i) {
        std::string s = hat.at(i);
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        folded.push_back(s);
    }
    EXPECT_EQ(folded, (std::vector<std::string>{"a", "ab", "abc", "abc", "abc", "abc", "b", "b", "c"}));
}

TEST(QuickSortTest, SevenElementsAreSortedByInsertionAlone) {
    // Seven reversed elements by straight insertion cost exactly 7*6/2 comparisons.
    const char* names[] = {"g", "f", "e", "d", "c", "b", "a"};
    Hat<const char*> hat;
    for (int i = 0; i < 7; ++i) hat.at(i) = names[i];
    FoldedOrder order;
    quickSort(hat, order);
    // Each new element is smaller than those before it and is compared with all of them: 1 + 2 +
    // ... + 6 = 21.
    EXPECT_EQ(order.calls, 21);
    EXPECT_STREQ(hat.at(0), "a");
    EXPECT_STREQ(hat.at(6), "g");
}

}  // namespace
