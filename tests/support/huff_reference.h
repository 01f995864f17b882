// The codec done the plain way, bit by bit over the tree: the yardstick the
// table-driven codec is compared with, in tests and benchmarks.
#pragma once

#include <cstdint>

// The compressed frame, even where the stored form would be chosen.
int ReferenceBitStream(const std::uint8_t *message, int length, std::uint8_t *frame);
int ReferenceCompress(const std::uint8_t *message, int length, std::uint8_t *frame);
int ReferenceExpand(const std::uint8_t *frame, int frame_length, std::uint8_t *message,
                    int capacity);
