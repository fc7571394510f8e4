#include "io/kvl_route_formula.h"

#include <muParser.h>

#include <cmath>

namespace {

// The parser takes plain function pointers: the inputs live here for the
// input functions to read. One table for the whole program, set by every
// parser made (the route's and the editor's hold the same lookups).
kvl_formula_inputs g_inputs;

double f_ceil(double v)
{
    return std::ceil(v);
}

double f_mod(double a, double b)
{
    return std::fmod(a, b);
}

double f_clamp(double v, double lo, double hi)
{
    // The upper bound first: with lo above hi the result is hi.
    if (v > hi)
        return hi;
    if (lo > v)
        return lo;
    return v;
}

double f_midi(double a, double b)
{
    return g_inputs.midi ? g_inputs.midi(a, b) : 0;
}

double f_keyboard(double a, double b)
{
    return g_inputs.keyboard ? g_inputs.keyboard(a, b) : 0;
}

double f_dmx(double c)
{
    return g_inputs.dmx ? g_inputs.dmx(c) : 0;
}

double f_wii(double a, double b)
{
    return g_inputs.wii ? g_inputs.wii(a, b) : 0;
}

} // namespace

mu::Parser* kvl_formula_parser_new(const kvl_formula_inputs& inputs)
{
    g_inputs = inputs;
    auto* p = new mu::Parser;
    try {
        p->DefineFun("ceil", f_ceil, true);
        p->DefineFun("mod", f_mod, true);
        p->DefineFun("clamp", f_clamp, true);
        p->DefineFun("midi", f_midi, false);
        p->DefineFun("keyboard", f_keyboard, false);
        p->DefineFun("dmx", f_dmx, false);
        p->DefineFun("wii", f_wii, false);
    } catch (...) {
        delete p;
        throw;
    }
    return p;
}

std::string kvl_formula_without_comment(const std::string& formula)
{
    const size_t at = formula.find("//");
    return at == std::string::npos ? formula : formula.substr(0, at);
}

double kvl_formula_prepare(mu::Parser& p, const std::string& formula, const kvl_formula_vars& vars)
{
    // muParser reads an expression only up to a zero byte, and a saved formula
    // ends there too: a formula holding one would run and be kept as less than
    // it says.
    if (formula.find('\0') != std::string::npos)
        throw kvl_formula_error("Unexpected zero character in the formula");
    try {
        p.SetExpr(kvl_formula_without_comment(formula));
        p.DefineVar("x", vars.x);
        p.DefineVar("millis", vars.millis);
        p.DefineVar("delta", vars.delta);
        return p.Eval();
    } catch (const mu::Parser::exception_type& e) {
        throw kvl_formula_error(e.GetMsg());
    }
}
