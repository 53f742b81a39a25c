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
// open; the open never blocks. Reads go through a small cache of two windows, so the few reads
// near the start and the end of a file cost one system call each.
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
  [[nodiscard]] std::int64_t Size() const { return FileSize; }

  // Copies up to Buffer.size() bytes from Offset on; gives the count copied, short at the end of
  // the file and 0 for a negative offset or a failed read.
  std::size_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer);

private:
  static constexpr std::intptr_t InvalidHandle = -1;
  static constexpr std::size_t WindowSize = 16384;

  struct Window {
    std::int64_t Start = 0;
    std::size_t Length = 0;
    bool Loaded = false;
    std::array<std::uint8_t, WindowSize> Bytes; // only the first Length bytes hold anything
  };

  // Platform read of the file itself, without the cache.
  std::size_t ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer);
  bool Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
             std::size_t& Count) const;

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
