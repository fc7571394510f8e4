#include "widgets/kvl_button.h"

kvl_button::kvl_button() = default;

kvl_button::~kvl_button() = default;
