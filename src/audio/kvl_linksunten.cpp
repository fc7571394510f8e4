#include "audio/kvl_linksunten.h"

kvl_linksunten::kvl_linksunten() = default;

kvl_linksunten::~kvl_linksunten() = default;
