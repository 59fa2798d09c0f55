# Tests of workspace/.
