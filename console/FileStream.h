#pragma once
// Read-only file access: the platform's shared-read handle and the seekable stream over it.

#include "console/Bytes.h"
#include "console/WideText.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace padprobe {

// A file opened for reading only; others may read it but not write it. Only regular files
// open; the open never blocks, and tells the system that reads are random, so that it reads no
// more than is asked. Reads go through a small cache of two page-aligned windows, so the few
// reads near the start and the end of a file cost one system call each.
class TReadOnlyFile {
public:
  TReadOnlyFile() = default;
  ~TReadOnlyFile();
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // Gives false when the file cannot be opened for reading; never throws.
  [[nodiscard]] bool Open(const WideString& FileName);
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const { return Handle != InvalidHandle; }
  // The size seen at the open.
  [[nodiscard]] std::int64_t Size() const { return FileSize; }

  // Copies up to Buffer.size() bytes from Offset on; gives the count the file gave, 0 for a
  // negative offset or a failed read. The count is not capped at the size seen at the open: a
  // file may have grown since, and a pseudo-file shows size 0 but holds bytes.
  std::size_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer);

private:
  static constexpr std::intptr_t InvalidHandle = -1;
  static constexpr std::int64_t PageSize = 4096;
  // A file this small is read whole at its first read: one request to the storage.
  static constexpr std::size_t WindowSize = 16384;
  // A read near the start takes two pages at least: the ID3v2 header, a small tag and the first
  // 3458-byte block behind it.
  static constexpr std::int64_t HeadLoad = 8192;
  // The trailing tags' fixed parts: the ID3v1 tag, the APE footer and the Lyrics3 end marker in
  // front of it. A read near the end takes them all.
  static constexpr std::int64_t TailNeed = 256;

  // Bytes is left unset: only the first Length bytes are ever read, and the read that loads the
  // window writes them; zeroing it would write 32 KiB for every file opened.
  struct Window { // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::int64_t Start = 0;
    std::size_t Length = 0;
    bool Loaded = false;
    // The read that loaded it gave less than asked: the file ended there.
    bool AtEnd = false;
    std::array<std::uint8_t, WindowSize> Bytes; // only the first Length bytes hold anything
  };

  // Reads the file itself, without the cache, until the buffer is full or the file ends.
  std::size_t ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer);
  // One platform read; gives the count read, 0 at the end of the file or on failure.
  std::size_t ReadOnce(std::int64_t Offset, std::span<std::uint8_t> Buffer) const;
  static bool Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
                    std::size_t& Count);

  std::intptr_t Handle = InvalidHandle;
  std::int64_t FileSize = 0;
  Window Head;
  Window Tail;
};

enum class TSeekOrigin { Beginning, Current, End };

// The stream the tag readers read through: a position over a file's bytes, or over bytes in
// memory (for tests and fuzzing).
class TTntFileStream {
public:
  // Opens the file; throws std::runtime_error "Cannot open file <name>" when it cannot.
  explicit TTntFileStream(const WideString& FileName);
  // A stream over a file the caller holds open; the file must outlive the stream.
  explicit TTntFileStream(TReadOnlyFile& File);
  // A stream over bytes in memory; the bytes must outlive the stream.
  explicit TTntFileStream(ByteSpan Bytes);

  TTntFileStream(const TTntFileStream&) = delete;
  TTntFileStream& operator=(const TTntFileStream&) = delete;

  [[nodiscard]] std::int64_t Size() const;
  [[nodiscard]] std::int64_t Position() const { return Pos; }
  // Gives the new position; a target before the start fails, gives -1 and leaves the position.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);
  // Reads up to Buffer.size() bytes from the position and moves past them; gives the count read.
  std::size_t Read(std::span<std::uint8_t> Buffer);

private:
  std::unique_ptr<TReadOnlyFile> OwnFile;
  TReadOnlyFile* File = nullptr;
  ByteSpan Memory;
  std::int64_t Pos = 0;
};

} // namespace padprobe
