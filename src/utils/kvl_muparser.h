#pragma once
// Arithmetic of typed-in expressions ("2*_pi", "sin(0.5)+1"). Kept free of wx so
// that muParser's headers, which switch to wide strings under wx's _UNICODE,
// are only seen by its own source file.
#include <string>

namespace mu {
class Parser;
}

// Evaluates a UTF-8 expression with the standard operators, functions and
// constants. False, with `result` untouched, when it does not parse or evaluate.
bool kvl_muparser_eval(const std::string& expression, double& result);

// A long-lived parser for expressions over named variables (conditions, route
// formulas). Made with the standard operators, functions and constants; free it
// with kvl_muparser_free, which also takes null.
mu::Parser* kvl_muparser_new();
void kvl_muparser_free(mu::Parser* p);

// Binds a name to a double that the caller keeps alive as long as the parser.
// False, with `error` set, when the name is not a valid variable name.
bool kvl_muparser_define_var(mu::Parser& p, const std::string& name, double* var, std::string& error);

// Makes `expression` the parser's expression and evaluates it with the current
// variable values. False, with the parser's message in `error` and `result`
// untouched, when it does not parse or evaluate; the failed expression then
// stays set.
bool kvl_muparser_eval(mu::Parser& p, const std::string& expression, double& result, std::string& error);

// Evaluates the expression already set, without parsing it again.
bool kvl_muparser_eval(mu::Parser& p, double& result, std::string& error);
