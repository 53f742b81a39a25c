/*
 * Rests on std::atomic's own wait, which returns at once if Word already differs from Old.
 */
#include "console/WordWait.h"

namespace padprobe {

void WaitWhile(const std::atomic<std::uint32_t>& Word, std::uint32_t Old) noexcept {
  Word.wait(Old);
}

void WakeOne(std::atomic<std::uint32_t>& Word) noexcept {
  Word.notify_one();
}

void WakeAll(std::atomic<std::uint32_t>& Word) noexcept {
  Word.notify_all();
}

} // namespace padprobe
