/*
 * Writes a command's result either to standard output or to a file, by way of a temporary file
 * beside the target that a rename then puts in place. The constructor follows symbolic links once
 * into target, so CheckWritable, Write and SameFileAs all act on the final file; an empty target
 * marks standard output. CheckWritable can run before any work, and Write leaves the old file as
 * it was when any step fails.
 */
#include "pae-host/OutputFile.h"

#include "pae-host/CommandOptions.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace RuDad::PaeHost {

namespace fs = std::filesystem;

namespace {

// Bounds a chain of links, so a loop of links ends in an error instead of running forever.
constexpr int kMaxLinks = 40;

// The path with every symbolic link at its end followed, also a dangling one.
fs::path Followed(fs::path path)
{
    for (int hops = 0; fs::is_symlink(fs::symlink_status(path)); ++hops) {
        if (hops == kMaxLinks) {
            throw std::runtime_error(path.string() + ": too many levels of symbolic links");
        }
        const fs::path next = fs::read_symlink(path);
        // A relative link target is resolved against the link's own folder. symlink_status also
        // lets a dangling link be followed, so its missing target is the file that gets created.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return fs::absolute(path).lexically_normal();
}

std::string SystemMessage(int error)
{
    return std::system_category().message(error);
}

}  // namespace

OutputFile::OutputFile(const std::string& outputPath, const std::string& role) : path(outputPath), what(role)
{
    if (path == "-") {
        return;
    }
    if (path.empty()) {
        throw UsageError(what + " needs a file name");
    }
    target = Followed(path).string();
    const fs::file_status status = fs::status(target);
    if (fs::is_directory(status)) {
        throw std::runtime_error(path + ": is a folder; " + what + " needs a file name");
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw std::runtime_error(path + ": is not a regular file (a device or a FIFO); " + what +
                                 " only replaces regular files");
    }
}

bool OutputFile::SameFileAs(const std::string& otherPath) const
{
    if (IsStandardOutput() || otherPath == "-") {
        return false;
    }
    const fs::path other = Followed(otherPath);
    std::error_code error;
    // Equal normalized paths match even when the file does not exist yet. equivalent catches hard
    // links and other spellings, and an error from it, such as for a missing file, counts as
    // different.
    return other == fs::path(target) || fs::equivalent(other, target, error);
}

void OutputFile::CheckWritable() const
{
    if (IsStandardOutput()) {
        return;
    }
    // The probe uses the same temporary name as Write, so it tests exactly the folder Write will
    // need.
    std::FILE* probe = std::fopen(Temporary().c_str(), "wb");
    if (!probe) {
        throw std::runtime_error(path + ": cannot write here: " + SystemMessage(errno));
    }
    std::fclose(probe);
    std::remove(Temporary().c_str());
}

void OutputFile::Write(const std::string& text, std::ostream& standardOutput) const
{
    if (IsStandardOutput()) {
        WriteToStream(standardOutput, text, "standard output");
        return;
    }
    const std::string partial = Temporary();
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        throw std::runtime_error(path + ": cannot write: " + SystemMessage(errno));
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    // errno is read right after the write because fclose may change it; the close error is
    // reported only when the write itself succeeded.
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        std::remove(partial.c_str());
        throw std::runtime_error(path + ": cannot write: " + SystemMessage(written ? closeError : writeError) +
                                 "; the file was left as it was");
    }
    std::error_code error;
    // The temporary file lies in the target's own folder, so the rename swaps the files without
    // copying.
    fs::rename(partial, target, error);
    if (error) {
        std::remove(partial.c_str());
        throw std::runtime_error(path + ": cannot replace the file: " + error.message());
    }
}

void WriteToStream(std::ostream& out, const std::string& text, const std::string& name)
{
    // Cleared so that a failure that sets no errno is reported as "the output was not taken"
    // instead of with an older message.
    errno = 0;
    out << text;
    out.flush();
    // When out shares std::cout's buffer, the C stdout stream is flushed as well, and its failure
    // is folded into the stream's state.
    if (out.rdbuf() == std::cout.rdbuf() && std::fflush(stdout) != 0) {
        out.setstate(std::ios::badbit);
    }
    if (!out) {
        const int error = errno;
        throw std::runtime_error(name + ": cannot write: " +
                                 (error != 0 ? SystemMessage(error) : std::string("the output was not taken")));
    }
}

}  // namespace RuDad::PaeHost
