# The floors of the program: the folders of src/, lowest first. A file of a
# folder includes only folders up to its own (checkfloors.cmake, run as the
# test orvi_floors, holds every file to it); src/CMakeLists.txt and
# tests/CMakeLists.txt add the folders in this order. A new folder goes into this list at its place; CONTRIBUTING.md
# says what each one holds.
set(ORVI_FLOORS
  database
  mail
  widgets
  store
  document
  preview
  export
  lists
  records
  reports
  timetracking
  admin
  import
  mailclient
  dashboard
  projecttree
  phonelink
  wizard
  preferences
  doctypes
  app)
