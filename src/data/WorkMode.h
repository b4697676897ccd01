#pragma once

enum class WorkMode { LinkedNet, OffNet };

// Which database a routine works on when it does not follow the work mode.
enum class Side { Local, Server };
