#pragma once
// Read-only file access: the platform's shared-read handle and the seekable stream over it.

#include "console/Bytes.h"
#include "console/RequestCost.h"
#include "console/WideText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

namespace padprobe {

// Copies Count bytes. Most reads of an analysis take a few bytes (a frame header, a tag's size
// field), which two overlapping word moves copy without the call to memcpy (2,000 warm files:
// 37.24 M instructions against 37.54).
inline void CopyBytes(std::uint8_t* To, const std::uint8_t* From, std::size_t Count) {
  if (Count >= 8 && Count <= 16) {
    std::memcpy(To, From, 8);
    std::memcpy(To + Count - 8, From + Count - 8, 8);
  } else if (Count >= 4 && Count < 8) {
    std::memcpy(To, From, 4);
    std::memcpy(To + Count - 4, From + Count - 4, 4);
  } else if (Count > 0) {
    std::memcpy(To, From, Count);
  }
}

// A file opened for reading only; others may read it but not write it. Only regular files
// open, and no name that leads through one of /proc's magic links; the open never blocks. Reads
// go through a small cache of page-aligned windows shaped by what a request costs: a small file
// is read whole at its first read, a larger one in the windows its reads need (the system told
// that reads are random, so that it reads no more than is asked), and a read that goes on where
// a window ends asks twice that window, up to a limit: a scan costs few requests, each byte once.
// Memory stays bounded per open file: two windows, each at most the run limit.
class TReadOnlyFile {
public:
  // A platform read: up to Buffer.size() bytes from Offset on; the count read, 0 at the end of
  // the file or on failure.
  using TReadFunction = std::function<std::size_t(std::int64_t Offset, std::span<std::uint8_t>)>;

  // No read goes past the larger of the size seen at the open and this: a file that gives bytes
  // without end (a stream behind a FUSE file system, a file that grows for ever) must not hold
  // the run.
  static constexpr std::int64_t ReadBound = std::int64_t{16} << 20;
  // A file this small is read whole at its first read: on this system's disks one request of
  // 32 KiB costs what the two windows of a small file cost, and saves a round trip elsewhere.
  static constexpr std::size_t WholeSize = 32768;
  // Where a request is dear (a network or FUSE file system), a file this small is read whole at
  // its first read; in a larger one a read near its start takes the head load (at the start an
  // ID3v2 tag without a picture and the first frame behind it; behind a larger tag the first
  // frame and the blocks its confirmation may need), and a read near its end the tail need, as
  // everywhere. Every byte more is paid on a link of little bandwidth: over sshfs at a 2.5 ms
  // round trip a 64 KiB head and the last 16 KiB (91 KiB a file) took 8% longer than the local
  // shape (23 KiB), though they saved 0.7 requests a file; this shape saves 0.6 with 32 KiB
  // and took 10% less than the local shape at 2.5 ms and at 5 ms. Behind a larger tag, 16 KiB
  // rather than the local 8 saves another 0.24 requests a file for 3.7 KiB more (500 files
  // behind FUSE at 1 ms, one file at a time: 3.33 s against 3.47, the single-stream build 3.37).
  static constexpr std::size_t DearWholeSize = std::size_t{128} << 10;
  static constexpr std::size_t DearHeadLoad = std::size_t{16} << 10;
  // A read that goes on from a window asks twice the window, up to this. Larger requests save
  // round trips to a share, but a warm scan then runs from memory rather than from the CPU's
  // cache: at 1 MiB a scan of 20 MB cached took 40% longer.
  static constexpr std::size_t RunLimit = std::size_t{256} << 10;
  // A run that has grown this far is read with the system's read-ahead: cold, a scan of 20 MB
  // took a quarter of the time that random access gave it.
  static constexpr std::size_t SequentialFrom = RunLimit;
  // The block the analysis reads first where a tag ends.
  static constexpr std::size_t BlockBehindTag = 3458;

  TReadOnlyFile() = default;
  ~TReadOnlyFile();
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  // Gives false when the file cannot be opened for reading; never throws. An open that fails for
  // want of descriptors waits for one of the tool's own files to close and tries again.
  [[nodiscard]] bool Open(const WideString& FileName);
  // Why the last Open gave false: the error number of the call that failed, or NotRegular for a
  // file that opened but is no regular file; 0 after an Open that succeeded.
  [[nodiscard]] int OpenError() const { return Failure; }
  static constexpr int NotRegular = -1;
  // Reads From in place of a file whose size at the open was Size, on storage whose requests
  // cost Cost (a seam for tests).
  // AtHand: the source's bytes are at hand, as the page cache's are to a read that asks only
  // those.
  void OpenSource(std::int64_t Size, TReadFunction From, TRequestCost Cost = TRequestCost::Cheap,
                  bool AtHand = false);
  void Close() noexcept;
  [[nodiscard]] bool IsOpen() const { return Handle != InvalidHandle || Source != nullptr; }
  // The size seen at the open.
  [[nodiscard]] std::int64_t Size() const { return FileSize; }
  // A tag tells where it ends: the reads go on there, with the block behind it. A load at hand
  // in front of that place then asks through that block, rather than the whole head load (behind
  // a picture, its padding and the block: the benchmark library's 2,000 files warm on one CPU
  // 15.9 ms against 16.7).
  void TagEndsAt(std::int64_t Offset) { TagEnd = Offset; }

  // Copies up to Buffer.size() bytes from Offset on; gives the count the file gave, 0 for a
  // negative offset or a failed read. The count is not capped at the size seen at the open: a
  // file may have grown since, and a pseudo-file shows size 0 but holds bytes. It is capped at
  // the read bound.
  std::size_t ReadAt(std::int64_t Offset, std::span<std::uint8_t> Buffer) {
    if (static_cast<std::uint64_t>(Offset) < static_cast<std::uint64_t>(HeadLoad))
      HeadReach = std::max(HeadReach, Offset + static_cast<std::int64_t>(Buffer.size()));
    // Most reads of an analysis lie wholly inside a window (a frame header, a tag's few bytes):
    // they take a look and a copy, inline.
    if (ServeInside(Head, Offset, Buffer) || ServeInside(Tail, Offset, Buffer))
      return Buffer.size();
    return ReadOutside(Offset, Buffer);
  }

private:
  static constexpr std::intptr_t InvalidHandle = -1;
  static constexpr std::int64_t PageSize = 4096;
  // A window of a file larger than WholeSize takes at most this, unless a run grows it.
  static constexpr std::size_t WindowSize = 16384;
  // A read near the start takes this much from where it starts, at least: at the start the ID3v2
  // header, a small tag and the first 3458-byte block behind it; behind a larger tag, its last
  // frame header, its padding and that block.
  static constexpr std::int64_t HeadLoad = 8192;
  // Where the bytes at the start of a file are at hand (the page cache), every byte asked is a
  // byte copied, and 4 KiB copied cost about what one more request does: the load there asks
  // what the reads at the start of the thread's last file reached, in steps of this (the files
  // of a folder mostly share their tags' shape). An ID3v2 tag with a picture then costs 1 KiB at
  // the start rather than 8 (the benchmark's "warm, 1 CPU, to a file": 1.08 of the bare reader,
  // 1.14 before).
  static constexpr std::int64_t HeadReachStep = 512;
  // What the load at the start asks where the bytes are at hand.
  static thread_local std::int64_t LearnedHeadReach;
  // A read near the end takes this much of the end: the trailing tags' fixed parts (the ID3v1
  // tag, the APE footer, the Lyrics3 end marker), a short APE or Lyrics3 body, and the last
  // 3458-byte block in front of them, which the analysis reads next (warm, 2,000 large files:
  // 5,677 requests, against 7,298 when the tail took the fixed parts alone).
  static constexpr std::int64_t TailNeed = 4096;

  // The bytes are left unset: only the first Length bytes are ever read, and the read that
  // loads the window writes them.
  struct Window {
    std::int64_t Start = 0;
    std::size_t Length = 0;
    bool Loaded = false;
    // The read that loaded it gave less than asked: the file ended there.
    bool AtEnd = false;
    std::size_t Capacity = 0;
    std::unique_ptr<std::uint8_t[]> Bytes; // NOLINT(*-avoid-c-arrays): unset on purpose
  };

  // Loads W with the bytes from Start to End, keeping those it holds from Start on; where they
  // are at hand, those up to Enough suffice.
  void Load(Window& W, std::int64_t Start, std::int64_t End, std::int64_t Enough);
  // Reads the file itself, without the cache, until the buffer is full or the file ends; where
  // the bytes are at hand, the first Enough of them suffice.
  std::size_t ReadUncached(std::int64_t Offset, std::span<std::uint8_t> Buffer, std::size_t Enough);
  // One read; gives the count read, 0 at the end of the file or on failure. Where the platform
  // can read what is at hand without waiting, and it is, it reads only the first Enough bytes.
  std::size_t ReadOnce(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                       std::size_t Enough) const;
  std::size_t PlatformRead(std::int64_t Offset, std::span<std::uint8_t> Buffer,
                           std::size_t Enough) const;
  // Tells the system that the reads now run on (read-ahead pays), or that they are random again.
  void Advise(bool Run);
  void PlatformAdvise(bool Run) const;
  void Forget() noexcept;
  // The size up to which a file is read whole at its first read, by what a request costs.
  [[nodiscard]] std::int64_t WholeLimit() const;
  static bool Serve(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer,
                    std::size_t& Count);
  // Copies a read that lies wholly inside the bytes W holds; false for any other. A window holds
  // bytes of an open file only, below the read bound, so such a read needs no other check.
  static bool ServeInside(const Window& W, std::int64_t Offset, std::span<std::uint8_t> Buffer) {
    if (!W.Loaded || Offset < W.Start)
      return false;
    const auto Skip = static_cast<std::uint64_t>(Offset - W.Start);
    if (Skip > W.Length || Buffer.size() > W.Length - Skip)
      return false;
    CopyBytes(Buffer.data(), W.Bytes.get() + Skip, Buffer.size());
    return true;
  }
  // ReadAt for a read that no window holds whole.
  std::size_t ReadOutside(std::int64_t Offset, std::span<std::uint8_t> Buffer);
  // What suffices, where the bytes are at hand on cheap storage, of a load from Start to End at
  // the file's start or in front of the end of its tag, for a read that needs the bytes up to
  // Needed; End elsewhere.
  [[nodiscard]] std::int64_t EnoughAtHand(std::int64_t Start, std::int64_t Needed,
                                          std::int64_t End) const;

  std::intptr_t Handle = InvalidHandle;
  int Failure = 0;
  TReadFunction Source;
  std::int64_t FileSize = 0;
  bool Sequential = false;
  TRequestCost Cost = TRequestCost::Cheap;
  bool SourceAtHand = false;
  // How far the reads that started in the first HeadLoad bytes reached.
  std::int64_t HeadReach = 0;
  // Where the file's tag ends, as it told; 0 before.
  std::int64_t TagEnd = 0;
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
  // A tag tells where it ends (TReadOnlyFile::TagEndsAt); nothing over bytes in memory.
  void TagEndsAt(std::int64_t Offset) {
    if (File != nullptr)
      File->TagEndsAt(Offset);
  }
  // Reads up to Buffer.size() bytes from the position and moves past them; gives the count read.
  // Inline, as the readers make a dozen small reads a file, most inside a window (2,000 warm
  // files: 33.4 M instructions against 33.9).
  std::size_t Read(std::span<std::uint8_t> Buffer) {
    std::size_t Count = 0;
    if (File != nullptr) {
      Count = File->ReadAt(Pos, Buffer);
    } else if (!Buffer.empty() && Pos < static_cast<std::int64_t>(Memory.size())) {
      Count = std::min(Buffer.size(), Memory.size() - static_cast<std::size_t>(Pos));
      CopyBytes(Buffer.data(), Memory.data() + Pos, Count);
    }
    Pos += static_cast<std::int64_t>(Count);
    return Count;
  }

private:
  std::unique_ptr<TReadOnlyFile> OwnFile;
  TReadOnlyFile* File = nullptr;
  ByteSpan Memory;
  std::int64_t Pos = 0;
};

} // namespace padprobe
