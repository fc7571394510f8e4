#pragma once
// Arithmetic of typed-in expressions ("2*_pi", "sin(0.5)+1"). Kept free of wx so
// that muParser's headers, which switch to wide strings under wx's _UNICODE,
// are only seen by its own source file.
#include <string>

// Evaluates a UTF-8 expression with the standard operators, functions and
// constants. False, with `result` untouched, when it does not parse or evaluate.
bool kvl_muparser_eval(const std::string& expression, double& result);
