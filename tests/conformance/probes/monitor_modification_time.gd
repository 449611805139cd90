extends SceneTree
# When Performance.get_monitor_modification_time moves. Run with
# python3 <engine-oracle>/run_probe.py tests/conformance/probes/monitor_modification_time.gd
# 4.6 prints: grew=true le_ticks=true (each add moves it on, never past Time.get_ticks_usec()),
# "dup moved: false" after the "already exists" error, "missing remove moved: false" after the
# "doesn't exist" error: only a change of the table moves it.

func _initialize():
	var f := func(): return 1
	Performance.add_custom_monitor("p/a", f)
	var t1 := Performance.get_monitor_modification_time()
	Performance.add_custom_monitor("p/b", f)
	var t2 := Performance.get_monitor_modification_time()
	print("grew=", t2 > t1, " le_ticks=", t2 <= Time.get_ticks_usec())
	Performance.add_custom_monitor("p/b", f)
	print("dup moved: ", Performance.get_monitor_modification_time() != t2)
	Performance.remove_custom_monitor("p/a")
	var t3 := Performance.get_monitor_modification_time()
	Performance.remove_custom_monitor("p/a")
	print("missing remove moved: ", Performance.get_monitor_modification_time() != t3)
	Performance.remove_custom_monitor("p/b")
	quit()
