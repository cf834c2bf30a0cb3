#pragma once
// Byte streams: the abstract TStream, a growable memory stream and a file stream.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pixel_memory.h"

// SaveToFile's `scratch` argument for the run folder's files.
inline constexpr bool kScratchFile = true;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read (fewer at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes; returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() const;
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  int64_t Remaining() const { return Size() - Position(); }

  // Whole reads and writes: throw EReadError / EWriteError when short.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source (count 0: the whole source from its start).
  // Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  template <typename T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof v);
    return v;
  }
  template <typename T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof v);
  }

 protected:
  // Position is asked through Seek(0, soCurrent); Seek is non-const in
  // implementations, so the base keeps a const-callable hook.
  virtual int64_t GetPosition() const = 0;
};

inline int64_t TStream::Position() const { return GetPosition(); }

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override { return size_; }
  // Growing keeps the bytes and zero-fills; shrinking moves the position back
  // to the new end when it lay past it.
  void SetSize(int64_t newSize) override;

  uint8_t* Memory() { return data_.Data(); }
  const uint8_t* Memory() const { return data_.Data(); }
  void Clear();

  void LoadFromStream(TStream& source);  // replaces the contents, position 0
  void SaveToStream(TStream& target) const;
  // LoadFromFile throws EFOpenError; SaveToFile replaces the file through
  // SaveFileSafely, throwing EFCreateError / EWriteError. A scratch file
  // (the run folder's) is not flushed to the disk, and the file it replaces
  // is freed on a worker thread.
  void LoadFromFile(const std::filesystem::path& path);
  void SaveToFile(const std::filesystem::path& path, bool scratch = false) const;

 protected:
  int64_t GetPosition() const override { return pos_; }

 private:
  // Room for `bytes` bytes (a new block when the block is smaller).
  void Reserve(int64_t bytes);
  // The new size; bytes past the old size read 0.
  void Resize(int64_t newSize);

  // Pixel memory: big streams (whole pictures) live on huge pages, and a
  // block grows by doubling, its old bytes copied once. Bytes of the block
  // from used_ on were never part of the stream and read 0.
  TPixelMemory data_;
  int64_t size_ = 0;
  int64_t used_ = 0;
  int64_t pos_ = 0;
};

// File open modes as the callers name them.
enum TFileMode : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,  // create or truncate, read and write
};

class TFileStream : public TStream {
 public:
  // Throws EFOpenError (or EFCreateError for fmCreate) with the file name.
  TFileStream(const std::filesystem::path& path, unsigned mode);
  // Reads and writes a descriptor that stays its owner's: it is not closed
  // here. `name` is for messages.
  TFileStream(int fd, const std::filesystem::path& name);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() const override;
  void SetSize(int64_t newSize) override;
  const std::filesystem::path& FileName() const { return path_; }

 protected:
  int64_t GetPosition() const override;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;
};
