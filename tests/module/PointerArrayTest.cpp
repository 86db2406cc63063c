// The growable pointer array that holds a list view's overlays.
#include <gtest/gtest.h>

#include "../../galvex/thumbs/PointerArray.h"

namespace {

// Grows and shrinks a PointerArray and checks size, capacity and contents against exact numbers.
// The stored addresses are distinct tokens, compared but not dereferenced.
int g_marker[64];
void *P(int i) { return &g_marker[i]; }

TEST(PointerArrayTest, AutomaticGrowthStep) {
  PointerArray a;
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.m_pData, nullptr);
  std::vector<int> capacities;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(a.Add(P(i)), i);
    // Records a capacity only when it changes, so 50 adds leave 13 entries.
    if (capacities.empty() || capacities.back() != a.m_nMaxSize) capacities.push_back(a.m_nMaxSize);
  }
  // 4 at a time below 40 elements, then an eighth of the size.
  EXPECT_EQ(capacities, (std::vector<int>{1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 46, 51}));
  EXPECT_EQ(a.GetSize(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a.GetAt(i), P(i % 64));
}

TEST(PointerArrayTest, SetSizeKeepsStorageWhenShrinkingAndNullsNewElements) {
  PointerArray a;
  for (int i = 0; i < 12; ++i) a.Add(P(i));
  EXPECT_EQ(a.m_nMaxSize, 13);
  a.SetSize(3, -1);
  EXPECT_EQ(a.GetSize(), 3);
  EXPECT_EQ(a.m_nMaxSize, 13);
  // Slots 3 to 5 lie within the 13 already allocated and once held P(3) to P(5), so growing has to
  // clear them.
  a.SetSize(6, -1);
  EXPECT_EQ(a.GetSize(), 6);
  EXPECT_EQ(a.GetAt(2), P(2));
  for (int i = 3; i < 6; ++i) EXPECT_EQ(a.GetAt(i), nullptr) << i;

  a.SetSize(0, -1);
  EXPECT_EQ(a.m_pData, nullptr);
  EXPECT_EQ(a.m_nMaxSize, 0);
  // With the storage freed, the first add allocates exactly one slot again.
  EXPECT_EQ(a.Add(P(1)), 0);
  EXPECT_EQ(a.m_nMaxSize, 1);
}

TEST(PointerArrayTest, FixedGrowthStep) {
  PointerArray a;
  a.SetSize(12, 10);
  EXPECT_EQ(a.m_nMaxSize, 12);
  // 13 exceeds the capacity of 12 and -1 keeps the step, giving 12 + 10 = 22.
  a.SetSize(13, -1);
  EXPECT_EQ(a.m_nMaxSize, 22);
  EXPECT_EQ(a.m_nGrowBy, 10);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.m_nGrowBy, 10);
  // Growing past the step takes the new size.
  a.SetSize(1, -1);
  a.SetSize(40, -1);
  EXPECT_EQ(a.m_nMaxSize, 40);
}

}  // namespace
