# Sources compiled outside the unity batches. A class declared in its header has a member of
# a type from the .cpp's unnamed namespace, which GCC warns about (-Wsubobject-linkage) once
# the .cpp is included by a batch: `Log::State` holds `WaitingLines`, which `ApplicationLogger`
# shares; `SharedReceiveSockets::Registry` holds `Share`.
set(PELOMAR_UNITY_ALONE
  src/app/General/Log.cpp
  src/protocols/sacn/SharedReceiveSockets.cpp
)
