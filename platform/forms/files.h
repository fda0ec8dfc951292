// The forms run time's file access: files opened under file numbers, and the
// file-system statements.
//
// Provides: FreeFile, Open for binary read, Get of a record or a byte array at
// the current position, Seek (the position), LOF, Close; Kill, MkDir, RmDir.
// Every path is a program path and goes through forms::OpenPath: on the
// drive C:\ nothing follows a link or leaves the user's private folders.
//
// Left out: the other open modes (input, output, append, random), writing,
// locking, wildcards in Kill, file numbers above 255.
//
// Reading past the end behaves as the run time does: Get gives the bytes that
// are there, fills the rest of the record with zeros and moves the position on
// by the whole record. Get returns how many bytes came from the file, so a
// reader that must not trust the file can tell a short read.
//
// Used from the user-interface thread; the table of open files is guarded all
// the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace forms {

// The lowest file number (1..255) that is not open. Error 67 when all are.
int16_t FreeFile();

// Open path For Binary Access Read As #fileNumber. Errors: 52 for a number
// outside 1..255, 55 when the number is open already, 53 when the file does
// not exist, 75 when it cannot be opened (a directory, no permission), 76 when
// the path cannot be reached.
void OpenBinaryRead(int16_t fileNumber, std::string_view path);

// Reads bytes.size() bytes at the current position of an open file and moves
// the position on by as many. Bytes beyond the end of the file read as zero.
// Returns the number of bytes that came from the file. Error 52 when the
// number is not open, 57 when the read fails.
size_t Get(int16_t fileNumber, std::span<uint8_t> bytes);

// Get of a fixed-size record: its bytes as they lie in the file, without
// padding between the fields (hence records with padding are refused).
template <class Record>
size_t Get(int16_t fileNumber, Record& record) {
    static_assert(std::is_trivially_copyable_v<Record> && std::has_unique_object_representations_v<Record>,
                  "a record is read byte for byte and must have no padding");
    return Get(fileNumber, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&record), sizeof record));
}

// The position of the next read, 1 for the first byte (Seek(n) of the run
// time). Error 52 when the number is not open.
int64_t Seek(int16_t fileNumber);

// The length in bytes of an open file. Error 52 when the number is not open.
int64_t LOF(int16_t fileNumber);

// Closes the file; a number that is not open is left alone.
void Close(int16_t fileNumber);

// Closes every open file.
void Reset();

// Deletes a file. Error 53 when there is no such file (a directory is not a
// file), 75 when it cannot be deleted, 76 when the path cannot be reached.
void Kill(std::string_view path);

// Makes a directory. Error 75 when it exists or cannot be made, 76 when the
// folder it should go into does not exist.
void MkDir(std::string_view path);

// Removes an empty directory. Error 75 when it is not empty or cannot be
// removed, 76 when it does not exist.
void RmDir(std::string_view path);

}  // namespace forms
