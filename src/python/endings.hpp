// The endings family: Ending, EndingClass, EndingVerdict, EndingTechnique,
// MaterialSignature, EndingEvidence, PawnRace, Bishops and the function endings_classify.
#pragma once

#include <Python.h>

#include "endings/endings.hpp"
#include "python/ref.hpp"

namespace varo::py {

PyTypeObject* ending_class();
PyTypeObject* ending_class_class();
PyTypeObject* ending_verdict_class();
PyTypeObject* ending_technique_class();
PyTypeObject* material_signature_class();
PyTypeObject* ending_evidence_class();
PyTypeObject* pawn_race_class();
PyTypeObject* bishops_class();
// endings_classify; NULL-terminated.
extern PyMethodDef endings_functions[];

// A new Ending object: what ending `position` is.
Ref ending_object(const Position& position);

}  // namespace varo::py
