// Everything the library uses of the binding, in one include.
#pragma once

#include "gdx/api.h"
#include "gdx/callable.h"
#include "gdx/class.h"
#include "gdx/containers.h"
#include "gdx/convert.h"
#include "gdx/entry.h"
#include "gdx/enum.h"
#include "gdx/format.h"
#include "gdx/instance.h"
#include "gdx/object.h"
#include "gdx/object_id.h"
#include "gdx/plain_types.h"
#include "gdx/print.h"
#include "gdx/register.h"
#include "gdx/string.h"
#include "gdx/variant.h"
