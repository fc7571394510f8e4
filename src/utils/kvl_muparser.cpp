/*
 * Wraps muParser in functions that report its exceptions as a false return. The one-off form
 * builds and drops its own parser. The others work on a parser the caller keeps: bind variables,
 * evaluate an expression, then evaluate it again as the bound doubles change.
 */
#include "utils/kvl_muparser.h"

#include <muParser.h>

bool kvl_muparser_eval(const std::string& expression, double& result)
{
    // muParser's exception class does not derive from std::exception, so both handlers are needed.
    try {
        mu::Parser parser;
        parser.SetExpr(expression);
        const double value = parser.Eval();
        result = value;
        return true;
    } catch (const mu::Parser::exception_type&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

mu::Parser* kvl_muparser_new()
{
    return new mu::Parser;
}

void kvl_muparser_free(mu::Parser* p)
{
    // The type is complete here; with only the header's forward declaration, delete could skip the
    // destructor.
    delete p;
}

bool kvl_muparser_define_var(mu::Parser& p, const std::string& name, double* var, std::string& error)
{
    try {
        p.DefineVar(name, var);
        return true;
    } catch (const mu::Parser::exception_type& e) {
        error = e.GetMsg();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool kvl_muparser_eval(mu::Parser& p, const std::string& expression, double& result, std::string& error)
{
    try {
        p.SetExpr(expression);
    } catch (const mu::Parser::exception_type& e) {
        error = e.GetMsg();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // muParser parses on the first evaluation, so a syntax error such as "2*" surfaces in this
    // call, not in SetExpr.
    return kvl_muparser_eval(p, result, error);
}

bool kvl_muparser_eval(mu::Parser& p, double& result, std::string& error)
{
    try {
        const double value = p.Eval();
        result = value;
        return true;
    } catch (const mu::Parser::exception_type& e) {
        error = e.GetMsg();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}
