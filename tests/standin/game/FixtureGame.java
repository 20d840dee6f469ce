// The stand-in's game: started as a version's main class, it writes what it
// received to the file named by -Dfixture.report (one "kind<TAB>value" line
// each: arguments, JVM input arguments, system properties, working folder,
// class path), prints a few lines on both outputs, writes the settings file
// -Dfixture.config names into its "config" folder as a mod does (when given),
// and then, as -Dfixture.mode says: exits (default), crashes leaving a crash
// report as a game does ("crash"), or runs until it is stopped ("run").
import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Map;
import java.util.TreeMap;

public final class FixtureGame {
  public static void main(String[] args) throws Exception {
    String report = System.getProperty("fixture.report");
    if (report != null) writeReport(Paths.get(report), args);

    String user = "unknown";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--username")) user = args[i + 1];
    }
    System.out.println("[main/INFO]: Setting user: " + user);
    System.out.println("[main/INFO]: Fixture game started");
    System.err.println("[main/WARN]: a line on standard error");

    String config = System.getProperty("fixture.config");
    if (config != null) {
      Path folder = Paths.get("config");
      Files.createDirectories(folder);
      Files.write(folder.resolve(config), ("# written by " + user + "'s game\nzoom=2\n").getBytes(StandardCharsets.UTF_8));
    }

    String mode = System.getProperty("fixture.mode", "exit");
    if (mode.equals("crash")) {
      Path folder = Paths.get("crash-reports");
      Files.createDirectories(folder);
      Path crash = folder.resolve("crash-fixture-client.txt");
      Files.write(crash, ("---- Minecraft Crash Report ----\n"
          + "Description: Rendering overlay\n\n"
          + "java.lang.IllegalStateException: fixture crash\n"
          + "Suspected Mods: \n"
          + "\tFixture Mod (fixturemod), Version: 1.0\n").getBytes(StandardCharsets.UTF_8));
      // Some mods print the whole command line when the game crashes.
      System.out.println("[main/ERROR]: launched with " + String.join(" ", args));
      System.out.println("java.lang.IllegalStateException: fixture crash");
      System.out.println("#@!@# Game crashed! Crash report saved to: #@!@# " + crash.toAbsolutePath());
      System.out.flush();
      System.exit(255);
    }
    if (mode.equals("run")) {
      System.out.println("[main/INFO]: running until stopped");
      System.out.flush();
      while (true) Thread.sleep(1000);
    }
    System.out.println("[main/INFO]: Stopping!");
  }

  private static void writeReport(Path file, String[] args) throws IOException {
    try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(file, StandardCharsets.UTF_8))) {
      for (String a : args) out.println("arg\t" + a);
      for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) out.println("jvm\t" + a);
      Map<String, String> props = new TreeMap<>();
      for (String name : System.getProperties().stringPropertyNames()) {
        if (name.startsWith("zarvo.") || name.startsWith("fixture.") || name.equals("java.library.path")
            || name.equals("file.encoding")) {
          props.put(name, System.getProperty(name));
        }
      }
      for (Map.Entry<String, String> e : props.entrySet()) out.println("prop\t" + e.getKey() + "=" + e.getValue());
      out.println("cwd\t" + Paths.get("").toAbsolutePath());
      out.println("classpath\t" + System.getProperty("java.class.path"));
    }
  }
}
