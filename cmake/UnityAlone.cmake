# Sources compiled outside the unity batches. Each defines, in its unnamed namespace, a name
# that another source of the same target also defines (in one batch the two would clash, a
# local name would shadow the other, or a call would reach the other's helper), or has
# classes using types of that namespace, which GCC warns about in a source another includes.
set(PELOMAR_UNITY_ALONE
  src/app/General/Log.cpp
  src/protocols/sacn/SharedReceiveSockets.cpp
  src/shell/console/PatchRemover.cpp
  src/shell/conversion_editors/CreateOffsetVariableViewController.cpp
  src/shell/coordinate_editor/ZoneActionModel.cpp
  src/ui/conversion_editors/InputOutputMapPopover.cpp
  src/ui/conversion_editors/SourceTargetPopover.cpp
  src/ui/desk_sync/DeskSyncWindow.cpp
  src/ui/settings/DeviceInterfacesWindow.cpp
  tests/shell/ShowFileNameTest.cpp
  tests/shell/calibration/ModifyInputExtentsViewControllerTest.cpp
  tests/shell/conversion_editors/InputOutputViewControllerTest.cpp
  tests/shell/main_window/ConversionTreeModelTest.cpp
  tests/shell/main_window/MainWindowEngineTest.cpp
  tests/shell/main_window/OutlineCellEditsTest.cpp
  tests/shell/main_window/OutlineCommandTargetsTest.cpp
  tests/shell/main_window/OutlineCommandsTest.cpp
  tests/shell/main_window/OutlineControllerTest.cpp
  tests/shell/main_window/OutlineDropTest.cpp
  tests/shell/main_window/ToolOpeningsTest.cpp
  tests/shell/monitoring/CoordinateCacheViewControllerTest.cpp
  tests/shell/monitoring/GridTextViewControllerTest.cpp
  tests/shell/monitoring/InputCacheViewControllerTest.cpp
  tests/shell/settings/NetworkInterfacesViewControllerTest.cpp
  tests/shell/settings/OutputSystemsPaneTest.cpp
  tests/ui/OutlineCommandsEndToEndTest.cpp
  tests/ui/PelomarApplicationTest.cpp
  tests/ui/conversion_editors/CreateOffsetVariablePageTest.cpp
  tests/ui/conversion_editors/MapEditorWindowsTest.cpp
  tests/ui/conversion_editors/SourceTargetEditorWindowsTest.cpp
  tests/ui/desk_sync/DeskSyncWindowTest.cpp
  tests/ui/settings/DeviceInterfacesWindowTest.cpp
)
