// Where a command writes one result: a file written whole or not at all, or
// standard output when the path is "-".
//
// A file's text goes to a temporary file beside it, which then replaces it in
// one rename. A symbolic link is followed, so its target is replaced and the
// link stays. An existing path that is not a regular file (a folder, a device,
// a FIFO) is refused, never replaced.
#pragma once

#include <iosfwd>
#include <string>

namespace RuDad::PaeHost {

class OutputFile {
public:
    // `what` names the file's role in messages ("--out"). Throws UsageError
    // for an empty path, std::runtime_error when the path names something
    // other than a regular file: the command could not write its result there.
    OutputFile(const std::string& path, const std::string& what);

    bool IsStandardOutput() const { return target.empty(); }
    // As the user wrote it.
    const std::string& Path() const { return path; }
    // True when both name the same file, whatever the spelling, links or hard links.
    bool SameFileAs(const std::string& otherPath) const;
    // The same, and true too when both are standard output.
    bool SameFileAs(const OutputFile& other) const
    {
        return other.IsStandardOutput() ? IsStandardOutput() : SameFileAs(other.target);
    }

    // Creates and removes the temporary file, so that a folder that takes no
    // file is found before any work. Throws std::runtime_error with the system's message.
    void CheckWritable() const;
    // Throws std::runtime_error with the system's message; no temporary file is left behind.
    void Write(const std::string& text, std::ostream& standardOutput) const;

private:
    std::string Temporary() const { return target + ".partial"; }

    std::string path;
    std::string what;
    std::string target;  // the regular file written, links followed; empty for standard output
};

// Writes and flushes; throws std::runtime_error with the system's message when
// the stream does not take it (a full disk, a closed pipe).
void WriteToStream(std::ostream& out, const std::string& text, const std::string& name);

}  // namespace RuDad::PaeHost
