| Command file of the run command's analyse session (sh scripts/run.sh analyse):
| builds the reference maps from the bundled calibration runs with the
| reduction and water commands, then analyses the two bundled samples.
| Every run is at detector position C (Dtr 5 mm) but 1008 and 1009 (O, 155 mm).
| "Print page" and print write the page to printed-<n>.ps here (lpacol).
set Printer = st600
set Log on
set Compress off
set PsKeep = All
|
| 1010, the beam blocked: the detector's dark background (BackGround).
show 1010
normalise
background
| 1005, the direct beam through the empty cell: the beam centre at C (CentreEC,
| for deteff on the water at C) and the empty cell's transmission (EmptyCellTC).
show 1005
normalise
getpeak
copy Peak EmptyCellTC
copy Centre CentreEC
| 1006, the empty cell: its normalised map for the empty-cell subtraction (ecsc.map).
show 1006
normalise
saveecs
| 1007, water at C: the water fit (CoefWC), the water reference map and mask
| of C (refc.map, wmaskc.map) and a first detector efficiency (detector.map).
clearwater
set AttW = 0.5 | transmission of the water sample
show 1007
deteff
copy CoefW CoefWC
| 1008, the direct beam at O: the beam centre there, for deteff on the water at O.
show 1008
getpeak
copy Centre CentreEC
| 1009, water at O: refo.map and wmasko.map, and the detector efficiency of
| both positions (the pixels behind the beam stop at C are seen at O).
show 1009
deteff
copy CoefW CoefWO
|
| The samples: transmission runs first, then the scattering runs in the same
| order, so the pairs are (1001, 1002) and (1004, 1003), each centred on its
| transmission run's beam. Their I(q) tables are kept in RadialAnalyse/.
analyse 1001 1004 1002 1003
| The items of the table (the reference values above among them).
writetbl analyse.tbl
