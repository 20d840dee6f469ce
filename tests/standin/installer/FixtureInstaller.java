// A stand-in for a loader's installer jar. It does what a real installer does
// to the launcher's folders, as the "fixture.properties" packed beside it says:
//   mode=profile  writes the packed "version.json" as versions/<id>/<id>.json
//   mode=fail     exits with `exit` (default 1)
//   mode=nothing  exits 0 and writes nothing
//   mode=hang     never ends
//   stdout=N, stderr=N  lines printed first ("out line i", "err line i")
// Every run is recorded in <folder>/fixture-installer-runs.txt (arguments and
// working folder). Like a real installer it refuses a folder without a
// launcher_profiles.json.
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Properties;

public class FixtureInstaller {
  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <folder>");
      System.exit(64);
    }
    Path folder = Paths.get(args[1]);
    String record = "args=" + String.join(" ", args) + " cwd=" + System.getProperty("user.dir") + "\n";
    Files.write(folder.resolve("fixture-installer-runs.txt"), record.getBytes(StandardCharsets.UTF_8),
        StandardOpenOption.CREATE, StandardOpenOption.APPEND);

    Properties fixture = new Properties();
    try (InputStream in = FixtureInstaller.class.getResourceAsStream("/fixture.properties")) {
      fixture.load(in);
    }
    int outLines = Integer.parseInt(fixture.getProperty("stdout", "0"));
    int errLines = Integer.parseInt(fixture.getProperty("stderr", "0"));
    for (int i = 1; i <= outLines; i++) System.out.println("out line " + i);
    for (int i = 1; i <= errLines; i++) System.err.println("err line " + i);
    System.out.flush();
    System.err.flush();

    if (!Files.isRegularFile(folder.resolve("launcher_profiles.json"))) {
      System.err.println("There is no launcher_profiles.json in " + folder);
      System.exit(2);
    }
    String mode = fixture.getProperty("mode", "profile");
    if (mode.equals("fail")) System.exit(Integer.parseInt(fixture.getProperty("exit", "1")));
    if (mode.equals("hang")) {
      while (true) Thread.sleep(60_000);
    }
    if (mode.equals("profile")) {
      String id = fixture.getProperty("id");
      Path dir = folder.resolve("versions").resolve(id);
      Files.createDirectories(dir);
      try (InputStream in = FixtureInstaller.class.getResourceAsStream("/version.json");
           OutputStream out = new FileOutputStream(dir.resolve(id + ".json").toFile())) {
        in.transferTo(out);
      }
    }
    System.exit(0);
  }
}
