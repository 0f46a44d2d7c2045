#pragma once
// What the shader module's sources share among themselves (not for other modules).

#include "type/KyrShader.h"

/// The slot a mesh of that element assembly method draws with.
KyrShaderSlot *KyrShader_slotFor(KyrShader shader, KyrMesh_ElementAssemblyMethod method);

/// The two stock vertex programs that KyrShader_addSource supplies.
extern const char *const KyrShader_stockPlainVertexSource;
extern const char *const KyrShader_stockVertexColorVertexSource;

/// Lets go of the slot's program in the GL pool (when the slot is recompiled or freed).
void KyrShader_disuseSlotProgram(KyrShaderSlot *slot);
