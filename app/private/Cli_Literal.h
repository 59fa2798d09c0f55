#pragma once
// The literal of one --convert run, made ready before anything is written:
// streamed from the page (Stream_Literal.h) where it can be, else as the whole
// text the window makes. VERLINTA_WHOLE_TEXT=1 in the environment takes the
// whole-text path always, the reference the tests hold the stream to.
#include "Cli_Convert.h"

#include <memory>
#include <optional>

namespace app {

class Cli_Literal
{
public:
    // Reads the source as far as the literal's reading needs. Throws Failure
    // with the window's error text; a warning goes to standard error.
    explicit Cli_Literal(const Cli_Job &job);
    ~Cli_Literal();
    Cli_Literal(const Cli_Literal &) = delete;
    Cli_Literal &operator=(const Cli_Literal &) = delete;

    // True when the file at path is a regular file holding exactly these bytes.
    [[nodiscard]] bool targetHolds(const QString &path);
    // As putToTarget and putToStandardOutput. Throw Failure.
    Output putToTarget(const QString &target);
    void putToStandardOutput();

private:
    struct Stream;
    const Cli_Job &job_;
    std::unique_ptr<Stream> stream_;
    std::optional<workspace::Work_Text> text_;
};

} // namespace app
