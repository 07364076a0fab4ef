/*
 * Chooses the loader of a score; the flag decides whether "-" is special.
 */
#include "engine/Engine.h"

ScoreText loadScoreFrom(const std::string& path, bool dashIsStandardInput)
{
    return dashIsStandardInput && path == "-" ? loadStandardInput() : loadScore(path);
}
