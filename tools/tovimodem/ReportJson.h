#pragma once
// list and info as one JSON object each, UTF-8, for scripts and collection
// tools. The keys are stable: README.md lists them.
#include <string>

#include "ModemReport.h"
#include "ModemSession.h"

std::string ListJson(const ListReport& report);
std::string InfoJson(const InfoReport& report);
// {"error": {...}} for a run that failed.
std::string FailureJson(const ModemFailure& failure);
