#include "mapping/kvl_keystone2pivot.h"

kvl_keystone2pivot::kvl_keystone2pivot() = default;

kvl_keystone2pivot::~kvl_keystone2pivot() = default;
