#pragma once
// list and info as text for a person.
#include <string>

#include "ModemReport.h"

std::wstring ListText(const ListReport& report);
std::wstring InfoText(const InfoReport& report);
