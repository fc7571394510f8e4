#pragma once
// The formula language of expression routes on muParser: the parser with the
// route's own functions, and preparing it with a formula over the route's
// variables. Kept free of wx, as muParser's headers must be (they switch to
// wide strings under wx's _UNICODE); the route passes its texts as UTF-8.
// Owned by the route (or the formula editor's check); main thread only.
#include <stdexcept>
#include <string>

namespace mu {
class Parser;
}

// A parser's complaint about a formula, with the parser's message.
class kvl_formula_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The last-value lookups the input functions read; null answers 0.
struct kvl_formula_inputs {
    double (*midi)(double, double) = nullptr;
    double (*keyboard)(double, double) = nullptr;
    double (*dmx)(double) = nullptr;
    double (*wii)(double, double) = nullptr;
};

// The formula's variables, kept alive by the caller as long as the parser.
struct kvl_formula_vars {
    double* x = nullptr;
    double* millis = nullptr;
    double* delta = nullptr;
};

// A standard parser with "ceil", "mod" and "clamp" (folded when constant) and
// "midi", "keyboard", "dmx" and "wii" (never folded: they read live input).
// Free it with kvl_muparser_free. The inputs are read when the formula runs.
mu::Parser* kvl_formula_parser_new(const kvl_formula_inputs& inputs);

// The formula without its comment: everything before the first "//".
std::string kvl_formula_without_comment(const std::string& formula);

// Makes the formula (comment cut off) the parser's expression over the
// variables and evaluates it once, so that every error shows now. Throws
// kvl_formula_error with the parser's message.
double kvl_formula_prepare(mu::Parser& p, const std::string& formula, const kvl_formula_vars& vars);
