#include "lsp/CommandEffect.h"

#include "compiler/Compiler.h"

CommandEffect evaluateCommand(const std::string& text)
{
    CommandEffect effect;
    ScoreText score = makeScoreText(std::vector<uint8_t>(text.begin(), text.end()));
    try {
        compileScore(score, effect.state);
    } catch (const CompileFailure& failure) {
        effect.failure = failure;
    }
    return effect;
}
