// Seeded random choices for tests that compare the library with a plain
// version on many generated cases: the same seed gives the same cases.
#ifndef QUELT_TEST_RANDOM_PICK_H
#define QUELT_TEST_RANDOM_PICK_H

#include <cstddef>
#include <random>

namespace quelt_test {

class RandomPick {
public:
    explicit RandomPick(unsigned seed) : engine_(seed) {}

    // A number from 0 to n - 1.
    std::size_t below(std::size_t n)
    {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
    }

    // One element of the array.
    template <typename T, std::size_t N>
    const T &pick(const T (&pool)[N])
    {
        return pool[below(N)];
    }

private:
    std::mt19937 engine_;
};

} // namespace quelt_test

#endif
