#include "utils/kvl_muparser.h"

#include <muParser.h>

bool kvl_muparser_eval(const std::string& expression, double& result)
{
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
