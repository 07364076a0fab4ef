/*
 * Compiles one command's text as a whole score and keeps the settings and failure.
 */
#include "lsp/CommandEffect.h"

CommandEffect evaluateCommand(const std::string& text)
{
    ScoreText score = makeScoreText(std::vector<uint8_t>(text.begin(), text.end()));
    CompileResult result = compile(score);
    return {result.settings, result.failure};
}
