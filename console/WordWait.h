#pragma once
// Waiting on a 32-bit word until it changes, and waking who waits on it: std::atomic's wait and
// notify where the platform's library gives them sound. GCC 12's library for Windows, having no
// native wait, checks the word and then sleeps on a condition without holding its lock, so that a
// wake between the two is lost: there one lock and one condition stand in, for all words.

#include <atomic>
#include <cstdint>

namespace padprobe {

// Until Word no longer holds Old (it may return sooner: the caller looks again).
void WaitWhile(const std::atomic<std::uint32_t>& Word, std::uint32_t Old) noexcept;
// After a change of Word: wakes one of those that wait on it, or all.
void WakeOne(std::atomic<std::uint32_t>& Word) noexcept;
void WakeAll(std::atomic<std::uint32_t>& Word) noexcept;

} // namespace padprobe
