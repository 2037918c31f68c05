// The camera feature ids in the order a camera's list holds them, for tests
// that check which features a camera was asked to build and in what order.
#pragma once

#include <cstddef>

namespace camtest {

constexpr int kFeatureStepOrder[] = {
    1445, 501, 1407, 339, 507, 506, 500, 1412, 503, 504, 505, 530,
    1418, 1409, 1428, 1449, 300, 1446, 1497, 1010, 332, 264, 266, 1448,
    1198, 251, 263, 1432, 1444, 370, 372, 371, 1494, 1495, 1496, 265,
    509, 200, 202, 201, 203, 212, 227, 235, 239, 600, 601, 602,
    610, 611, 614, 616, 617, 615, 236, 220, 225, 1102, 252, 254,
    512, 511, 303, 250, 249, 248, 531, 1103, 255, 299, 301, 1148,
    1149, 333, 334, 335, 336, 337, 338, 261, 262, 340, 256, 343,
    344, 347, 348, 349, 350, 351, 352, 353, 354, 345, 346, 359,
    360, 361, 362, 342, 341, 620, 513, 514, 274, 275, 276, 519,
    520, 521, 522, 523, 524, 525, 526, 533, 363, 364, 415, 418,
    419, 508, 365, 366, 367, 368, 369, 373, 374, 375, 376, 377,
    378, 379, 380, 381, 382, 383, 384, 385, 386, 387, 388, 389,
    390, 391, 280, 281, 282, 283, 284, 285, 286, 287, 392, 395,
    396, 397, 400, 401, 420, 421, 422, 423, 424, 430, 431, 432,
    433, 434, 435, 436, 437, 438, 439, 402, 403, 404, 405, 268,
    1447,
};
constexpr std::size_t kFeatureStepCount = sizeof kFeatureStepOrder / sizeof kFeatureStepOrder[0];
static_assert(kFeatureStepCount == 181, "one entry per camera feature");

// Position of an id in the list order (from 0); the count for an id not in it.
inline std::size_t stepOf(int id) {
  for (std::size_t i = 0; i < kFeatureStepCount; ++i)
    if (kFeatureStepOrder[i] == id) return i;
  return kFeatureStepCount;
}

}  // namespace camtest
